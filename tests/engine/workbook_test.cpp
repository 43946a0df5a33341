// The workbook holds the CSV tables' rows as typed cells: read back with the
// import layer's reader, each sheet equals the CSV writer's rows; full
// sheets continue on numbered ones; what a workbook cannot hold is replaced
// or refused, never half written.
#include "engine/workbook.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/primary.h"
#include "import/xlsx.h"
#include "platform/csvline.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ErrorOf;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Rows = std::vector<std::vector<std::string>>;

// A number's cell as a spreadsheet shows it: 15 significant digits (a
// workbook holds binary numbers, written with 17); text as it is.
std::string Shown(const std::string& cell) {
  char* end = nullptr;
  const double value = std::strtod(cell.c_str(), &end);
  if (cell.empty() || end != cell.c_str() + cell.size()) return cell;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

// The rows of sheet `sheet`, as the reader gives them, numbers as shown.
Rows SheetRows(const std::string& path, const std::string& sheet) {
  Rows rows;
  ReadXlsxSheet(path, sheet, [&](const std::vector<std::string>& cells) {
    rows.push_back(cells);
    for (std::string& cell : rows.back()) cell = Shown(cell);
  });
  return rows;
}

// The rows of a CSV file the tables' writers made, trailing empty cells
// dropped as a workbook leaves them out.
Rows CsvRowsOf(const std::string& path) {
  Rows rows;
  std::string bytes = ReadBytes(path), line, cell;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    line = bytes.substr(at, end - at);
    at = end + 2;
    std::vector<std::string> cells;
    for (size_t f = 1; CsvField(line, f, &cell); ++f) cells.push_back(Shown(cell));
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    rows.push_back(cells);
  }
  return rows;
}

// The XML of part `name` of the zip at `path`.
std::string ZipPart(const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (zip == nullptr) return "";
  std::string out;
  if (zip_file_t* f = zip_fopen(zip, name.c_str(), 0)) {
    char buf[4096];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_close(zip);
  return out;
}

// A list in Csv mode with a volume field and a metric of cost, a primary
// group for each line, a phrase that reads as a formula.
struct Fixture {
  TempDir dir;
  TPhraseStore store;
  LineVolumes volumes;
  MetricColumns columns;
  Fixture(const std::string& list = "red shoes,10,1.5\n\"blue, shoes\",20,2.25\n=SUM(A1) shoes,5,x\n"
                                    "red hat,7,0.1\nlonely,1,1\n") {
    WriteBytes(dir / "list.csv", list);
    Start(store, dir / "list.csv", TReadMode::rmCsv, "2");
    volumes = ReadVolumes(store, 2);
    columns.metrics = ReadMetrics(store, {{"cost", "3"}, {"volume2", "2"}});
    columns.ratios = {{"cost per unit", 0, 1}};
    columns.primary = PrimaryGroups(store, PrimaryRule::kLargest, nullptr, 2);
  }
};

TEST(WorkbookTest, SheetsHoldTheCsvRowsAsTypedCells) {
  Fixture f;
  const std::string book = f.dir / "book.xlsx";
  WriteWorkbook(f.store, TReadMode::rmCsv, &f.volumes, &f.columns, nullptr, nullptr, {true, true, true, true}, book);
  WriteGroupSummary(f.store, &f.volumes, f.dir / "summary.csv", &f.columns);
  WriteGroupTable(f.store, TReadMode::rmCsv, &f.volumes, f.dir / "table.csv", nullptr, &f.columns);
  WritePrimaryTable(f.store, TReadMode::rmCsv, f.columns.primary, f.dir / "primary.csv");
  WriteUnassigned(f.store, TReadMode::rmCsv, f.dir / "unassigned.txt");

  EXPECT_EQ(XlsxSheetNames(book), (std::vector<std::string>{"Summary", "Table", "Primary", "Unassigned"}));
  EXPECT_EQ(SheetRows(book, "Summary"), CsvRowsOf(f.dir / "summary.csv"));
  EXPECT_EQ(SheetRows(book, "Table"), CsvRowsOf(f.dir / "table.csv"));
  EXPECT_EQ(SheetRows(book, "Primary"), CsvRowsOf(f.dir / "primary.csv"));
  EXPECT_EQ(SheetRows(book, "Unassigned"), (Rows{{"element"}, {"\"blue, shoes\",20,2.25"}, {"lonely,1,1"}}));
  EXPECT_EQ(ReadBytes(f.dir / "unassigned.txt"), "\"blue, shoes\",20,2.25\r\nlonely,1,1\r\n");

  // Sheet 1 is the summary: text cells inline, numbers as numbers, no
  // formula anywhere; a bold frozen header and a filter over every row.
  const std::string summary = ZipPart(book, "xl/worksheets/sheet1.xml");
  EXPECT_NE(summary.find(R"(<c r="B2"><v>2</v></c>)"), std::string::npos) << summary;
  EXPECT_NE(summary.find(R"(<c r="A2" t="inlineStr">)"), std::string::npos);
  EXPECT_NE(summary.find(R"(state="frozen")"), std::string::npos);
  EXPECT_NE(summary.find(R"(<autoFilter ref="A1:H3"/>)"), std::string::npos);
  EXPECT_NE(summary.find(R"(<col min="1" max="1")"), std::string::npos);
  const std::string table = ZipPart(book, "xl/worksheets/sheet2.xml");
  EXPECT_NE(table.find("<t>=SUM(A1) shoes,5,x</t>"), std::string::npos);
  EXPECT_EQ(table.find("<f>"), std::string::npos);
}

TEST(WorkbookTest, FullSheetsContinueOnNumberedSheets) {
  Fixture f;
  const std::string book = f.dir / "book.xlsx";
  const std::vector<int> groups = {2, 1};  // shoes, then red: 4 rows
  WriteGroupTable(f.store, TReadMode::rmCsv, nullptr, f.dir / "table.csv", &groups);
  const Rows csv = CsvRowsOf(f.dir / "table.csv");
  ASSERT_EQ(csv.size(), 5u);
  WriteWorkbook(f.store, TReadMode::rmCsv, nullptr, nullptr, &groups, nullptr, {false, true, false, false}, book, 3);
  EXPECT_EQ(XlsxSheetNames(book), (std::vector<std::string>{"Table", "Table (2)"}));
  Rows all = {csv[0]};
  for (const std::string sheet : {"Table", "Table (2)"}) {
    const Rows rows = SheetRows(book, sheet);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], csv[0]) << sheet;
    EXPECT_LE(rows.size(), 3u) << sheet;
    all.insert(all.end(), rows.begin() + 1, rows.end());
  }
  EXPECT_EQ(all, csv);
  // Exactly full: no empty sheet after it.
  WriteWorkbook(f.store, TReadMode::rmCsv, nullptr, nullptr, &groups, nullptr, {false, true, false, false}, book, 5);
  EXPECT_EQ(XlsxSheetNames(book), (std::vector<std::string>{"Table"}));
}

TEST(WorkbookTest, CellsAWorkbookCannotHold) {
  struct Row {
    const char* name;
    std::string phrase;
    std::string cell;  // as read back; "" when the workbook is refused
  };
  const std::vector<Row> rows = {
      {"malformed UTF-8", "caf\xC3 shoes", "caf\xEF\xBF\xBD shoes"},
      {"a control character", "a\x01" "b shoes", "a\xEF\xBF\xBD" "b shoes"},
      {"a tab stays", "a\tb shoes", "a\tb shoes"},
      {"a cell longer than a spreadsheet's", std::string(40000, 'x') + " shoes", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(row.phrase + ",1,1\nred shoes,1,1\n");
    const std::string book = f.dir / "book.xlsx";
    WriteBytes(book, "earlier");
    const std::string error = ErrorOf([&] {
      WriteWorkbook(f.store, TReadMode::rmText, nullptr, nullptr, nullptr, nullptr, {false, true, false, false}, book);
    });
    if (row.cell.empty()) {
      EXPECT_NE(error.find("longer than a spreadsheet cell holds"), std::string::npos) << error;
      EXPECT_EQ(ReadBytes(book), "earlier");
      EXPECT_EQ(test::FileNames(f.dir.path()).size(), 2u);  // the list and the earlier file
    } else {
      EXPECT_EQ(error, "");
      const Rows sheet = SheetRows(book, "Table");
      EXPECT_NE(std::find(sheet.begin(), sheet.end(), std::vector<std::string>{"shoes", row.cell}), sheet.end());
    }
  }
}

// The check every kCheckRows rows: it is called as often as the rows ask,
// and when it throws, the writing stops and nothing is made.
TEST(WorkbookTest, AThrowingCheckStopsTheWriting) {
  std::string list;
  for (int i = 0; i < kCheckRows + 10; ++i) list += "w" + std::to_string(i) + " shoes,1\n";
  Fixture f(list);
  const std::string book = f.dir / "book.xlsx";
  int checks = 0;
  WriteWorkbook(f.store, TReadMode::rmText, nullptr, nullptr, nullptr, nullptr, {false, true, false, false}, book,
                kSheetRows, [&] { ++checks; });
  EXPECT_EQ(checks, 1);
  WriteBytes(book, "earlier");
  const std::string error = ErrorOf([&] {
    WriteWorkbook(f.store, TReadMode::rmText, nullptr, nullptr, nullptr, nullptr, {false, true, false, false}, book,
                  kSheetRows, [] { throw Error("stopped"); });
  });
  EXPECT_EQ(error, "stopped");
  EXPECT_EQ(ReadBytes(book), "earlier");
  EXPECT_EQ(test::FileNames(f.dir.path()).size(), 2u);  // the list and the earlier file
}

}  // namespace
}  // namespace tv
