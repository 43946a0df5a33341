// Reading .xlsx sheets: real spreadsheet saves (tests/import/data, made by
// LibreOffice from the .csv and .fods beside them) read back to their cells;
// workbooks written here with libzip show each kind of cell and each way a
// workbook from outside can be wrong, and what the reader says about it.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/xlsx.h"
#include "platform/errors.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ErrorOf;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Rows = std::vector<std::vector<std::string>>;
using Parts = std::map<std::string, std::string>;

// The folder comes from __FILE__, so the fixtures are looked up where this source stood when it
// was compiled, whatever folder the tests run in.
std::string Fixture(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}

Rows ReadSheet(const std::string& path, const std::string& sheet, const XlsxLimits& limits = {}) {
  Rows rows;
  // The callback gets its cells by const reference, so each row is copied to outlast the call.
  // What the reader throws passes through to the caller, and the rows gathered so far are lost.
  ReadXlsxSheet(path, sheet, [&](const std::vector<std::string>& cells) { rows.push_back(cells); },
                limits);
  return rows;
}

// The bytes of a zip archive holding `parts`, deflated, or stored when
// `stored`.
std::string ZipBytes(const Parts& parts, bool stored = false) {
  TempDir dir;
  const std::string path = dir / "book.zip";
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(zip, nullptr);
  if (!zip) return "";
  for (const auto& [name, bytes] : parts) {
    // With a last argument of 0 libzip neither copies nor frees the buffer, and it reads the bytes
    // only in zip_close(). The strings in `parts` must therefore stay unchanged until then, which
    // the loop's references into the map ensure.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, 0);
    EXPECT_GE(index, 0) << name;
    // A stored part lies in the archive byte for byte, so a test can search for its text there and
    // alter it.
    if (stored) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is compressed and written here, not by the calls above, so the file can be read
  // back only after the close.
  EXPECT_EQ(zip_close(zip), 0);
  return ReadBytes(path);
}

constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Ends in a slash so that Rel() can append the kind of relationship, such as "worksheet" or
// "sharedStrings".
constexpr char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Sheet(const std::string& data) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
         "<worksheet xmlns=\"" + kMain + "\" xmlns:x=\"" + kMain +
         "\"><dimension ref=\"A1\"/><sheetData>" + data + "</sheetData></worksheet>";
}

// A cell refers to an item by its position, counted from 0, so the order of `items` matters.
std::string Strings(const std::string& items) {
  return std::string("<sst xmlns=\"") + kMain + "\">" + items + "</sst>";
}

// The prefix r has to be declared here, because each <sheet> names its relationship with r:id.
std::string Workbook(const std::string& sheets) {
  return std::string("<workbook xmlns=\"") + kMain +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets>" + sheets + "</sheets></workbook>";
}

std::string Rels(const std::string& rels) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         rels + "</Relationships>";
}

// A target with a leading slash starts at the package's root; others are relative to the folder of
// the part that owns the relationships, so "worksheets/sheet1.xml" from the workbook is
// xl/worksheets/sheet1.xml.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target +
         "\"/>";
}

// A workbook of two sheets, "One" and "Two" (at an absolute target), with
// two shared strings, "zero" and "one" (rich text with a phonetic run), at
// a name only their relationship gives; `changes` replace or add parts, an
// empty one removes its part.
Parts Book(const Parts& changes) {
  // The parts form a chain: the package's relationships lead to the workbook, whose own
  // relationships lead to the sheets and the strings. "strings/../text.xml" has to be reduced to
  // xl/text.xml before it is looked up. Unchanged, sheet One reads as {"one"}, without the
  // phonetic text, and sheet Two as an empty row and then {"", "2"}.
  Parts parts = {
      {"_rels/.rels", Rels(Rel("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", Workbook("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                                   "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>")},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
            Rel("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
            Rel("rId3", "sharedStrings", "strings/../text.xml"))},
      {"xl/text.xml", Strings("<si><t>zero</t></si>"
                              "<si><r><t>o</t></r><r><rPr><b/></rPr><t>ne</t></r>"
                              "<rPh sb=\"0\" eb=\"1\"><t>ワン</t></rPh></si>")},
      {"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")},
      {"xl/worksheets/sheet2.xml", Sheet("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>")},
  };
  for (const auto& [name, bytes] : changes) {
    // An empty value stands for removal, so a part of zero length cannot be asked for this way.
    if (bytes.empty()) {
      parts.erase(name);
    } else {
      parts[name] = bytes;
    }
  }
  return parts;
}

TEST(XlsxTest, ReadsSpreadsheetSaves) {
  // Empty rows keep their place as {}, so a row's index still tells its number in the sheet. An
  // empty cell shows as "" only when a filled one follows: "shoes, red" keeps its gap, while the
  // "total" row ends after two cells.
  const Rows keywords = {
      {"Keyword", "Volume", "CPC", "Note"},
      {"buy shoes", "12100", "0.45", "plain"},
      {"shoes, red", "880", "", "says \"hi\""},
      {"купить обувь", "590", "1.2", "two\nlines"},
      {},  // a row of empty cells
      {},  // a blank line
      {"café crème", "0.001", "-3", "Ünïcödé ✓"},
      {"total", "1000000"},
  };
  // Letters count in base 26 from A = 1, so AA is 1 * 26 + 1 = 27, index 26. The cells between B
  // and AA are absent from the sheet's values and must come back as "".
  std::vector<std::string> wide(27);
  wide[0] = "naïve";
  wide[1] = "0";  // a boolean cell: LibreOffice stores it as a number
  wide[26] = "42";  // column AA
  const Rows second = {
      {"Keyword", "Flag", "Joined", "Missing"},
      {"ёлка", "1", "ab", "#N/A"},  // a formula's string result and its error
      wide,
  };
  const struct {
    const char* name;
    const char* file;
    // Empty asks for the first sheet; other values are a sheet's name or its number from 1.
    std::string sheet;
    Rows rows;
  } cases[] = {
      {"the first sheet by default", "keywords.xlsx", "", keywords},
      {"a sheet by name", "keywords.xlsx", "keywords", keywords},
      {"the first of two sheets", "sheets.xlsx", "", {{"first"}}},
      {"the second sheet by its Cyrillic name", "sheets.xlsx", "Ключи", second},
      {"the second sheet by number", "sheets.xlsx", "2", second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadSheet(Fixture(c.file), c.sheet), c.rows);
  }
}

TEST(XlsxTest, ReadsEveryKindOfCell) {
  // XFD is the last column a sheet can have: 24 * 676 + 6 * 26 + 4 = 16384. A single cell there
  // must yield a row of full width with 16383 empty cells before it.
  std::vector<std::string> last_column(16384);
  last_column.back() = "end";
  const struct {
    const char* name;
    // Applied to Book(), so a case spells out only the parts that differ. Numbers are expected
    // back exactly as the XML writes them, such as 1.0000000000000001E-3, with no passage through
    // a double.
    Parts changes;
    // Names win over numbers: with sheets "One" and "1", asking for "1" gives the second sheet. In
    // the book whose only sheet is "Only", no name matches and "1" is the first sheet.
    std::string sheet;
    // In the case of absent references, row 3 first yields two empty rows. C3 holds 3, the cell
    // after it falls into D, and b3 steps back to B, giving {"", "2", "3", "4"}. The next row is
    // then row 4, whose cells with a style but no value are dropped, and row 6 adds an empty row 5
    // and an empty row of its own.
    Rows rows;
  } cases[] = {
      {"each cell type",
       {{"xl/worksheets/sheet1.xml",
         Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><r><t>a</t></r>"
               "<r><t xml:space=\"preserve\">b c</t></r><rPh><t>ignored</t></rPh></is></c>"
               "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"b\"><v>0</v></c>"
               "<c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
               "<c r=\"F1\" t=\"str\"><f>A1&amp;\",\"</f><v>one,</v></c>"
               "<c r=\"G1\"><v>1.0000000000000001E-3</v></c><c r=\"H1\" t=\"n\"><v>12100</v></c>"
               "<c r=\"I1\" t=\"s\"><v> 0 </v></c></row>")}},
       "",
       {{"one", "ab c", "TRUE", "FALSE", "#DIV/0!", "one,", "1.0000000000000001E-3", "12100",
         "zero"}}},
      {"rows and cells without references follow the last ones, gaps are empty",
       {{"xl/worksheets/sheet1.xml",
         Sheet("<row r=\"3\"><c r=\"C3\"><v>3</v></c><c><v>4</v></c><c r=\"b3\"><v>2</v></c></row>"
               "<row><c><v>5</v></c><c r=\"B4\" s=\"1\"/><c r=\"C4\" s=\"1\"/></row>"
               "<row r=\"6\"><c r=\"A6\" s=\"1\"/></row>")}},
       "",
       {{}, {}, {"", "2", "3", "4"}, {"5"}, {}, {}}},
      {"escapes of characters XML cannot hold, text kept as written",
       {{"xl/worksheets/sheet1.xml",
         Sheet("<row r=\"1\"><c t=\"inlineStr\"><is><t xml:space=\"preserve\"> a_x000D_b\t"
               "_x005F_x0041_ _xD83D__xDE00_ _xD800_ _x41_ _x0041</t></is></c></row>")}},
       "",
       {{" a\rb\t_x0041_ 😀 \uFFFD _x41_ _x0041"}}},
      {"prefixed element names",
       {{"xl/worksheets/sheet1.xml",
         Sheet("<x:row x:r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
               "</x:row>")}},
       "",
       {{"p"}}},
      {"the last column",
       {{"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"XFD1\"><v>end</v></c></row>")}},
       "",
       {last_column}},
      {"a sheet without rows", {{"xl/worksheets/sheet1.xml", Sheet("")}}, "", {}},
      {"a sheet at an absolute target", {}, "Two", {{}, {"", "2"}}},
      {"shared strings by their usual name, without a relationship",
       {{"xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml"))},
        {"xl/text.xml", ""},
        {"xl/sharedStrings.xml", Strings("<si><t>zero</t></si><si><t>uno</t></si>")}},
       "",
       {{"uno"}}},
      {"a main part found through the package's relationships",
       {{"_rels/.rels", Rels(Rel("rId1", "officeDocument", "/book/main.xml"))},
        {"xl/workbook.xml", ""},
        {"book/main.xml", Workbook("<sheet name=\"Only\" r:id=\"rId1\"/>")},
        {"book/_rels/main.xml.rels", Rels(Rel("rId1", "worksheet", "../xl/worksheets/sheet2.xml") +
                                          Rel("rId3", "sharedStrings", "../xl/text.xml"))}},
       "1",
       {{}, {"", "2"}}},
      {"a sheet named with digits is found by name first",
       {{"xl/workbook.xml", Workbook("<sheet name=\"One\" r:id=\"rId1\"/>"
                                     "<sheet name=\"1\" r:id=\"rId2\"/>")}},
       "1",
       {{}, {"", "2"}}},
  };
  // In the case of escapes, _x000D_ becomes a carriage return and _x005F_ an underscore, whose
  // result is not read again, so "_x0041_" stays text. D83D and DE00 join into one character, a
  // lone D800 becomes U+FFFD, and forms with two digits or no closing underscore stay as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "book.xlsx";
    // Built from Book() anew for each case, so the changes of one case do not reach the next.
    WriteBytes(path, ZipBytes(Book(c.changes)));
    EXPECT_EQ(ReadSheet(path, c.sheet), c.rows);
  }
}

// The bytes of Book() with `data` for the rows of sheet One.
std::string WithRows(const std::string& data) {
  // Only the rows of sheet One differ from a readable workbook, so an error in a case built here
  // comes from those rows.
  return ZipBytes(Book({{"xl/worksheets/sheet1.xml", Sheet(data)}}));
}

TEST(XlsxTest, RefusesHostileWorkbooks) {
  // Expanded, lol3 would be 10 * 10 copies of "lol", but the message expected is about the DOCTYPE
  // itself, whatever the entities would grow to. The text stands before a root element of its own,
  // because Sheet() already begins with a declaration and leaves no room for a DOCTYPE.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
  std::string many_rows;
  // Over 3 MiB of nearly equal rows serves two cases: it is past the bound of 1 MiB and it
  // deflates to far less than a twentieth. At more than 200 bytes a row there are under 16000
  // rows, so the limit on row numbers does not come into play.
  for (int r = 1; many_rows.size() < (3u << 20); ++r) {
    many_rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>" +
                 std::string(200, 'x') + "</t></is></c></row>";
  }
  // Half of a real save still starts as a zip does, but the directory of an archive lies at its
  // end and is cut off, so the message differs from that for a text file.
  const std::string real = ReadBytes(Fixture("keywords.xlsx"));
  // A stored part whose bytes are changed after the archive was written.
  std::string crc = ZipBytes(
      Book({{"xl/worksheets/sheet1.xml", Sheet("<row><c><v>12345</v></c></row>")}}), true);
  // The new digits have the length of the old, so sizes and offsets in the archive still agree and
  // only the checksum is wrong. The part has to be stored, since deflated bytes would not hold
  // "12345" to be found.
  crc.replace(crc.find("12345"), 5, "54321");
  const std::string sheet1 = "The workbook's part 'xl/worksheets/sheet1.xml'";
  XlsxLimits small;
  // 1 << 20 is the 1048576 that the expected message prints.
  small.part_bytes = 1 << 20;
  XlsxLimits tight;
  // The message prints this factor, so the two must change together.
  tight.ratio = 20;
  tight.ratio_free = 0;

  const struct {
    const char* name;
    std::string bytes;
    // Sheet numbers count from 1, so with two sheets both "0" and "3" are unknown, and the message
    // lists the names there are.
    std::string sheet;
    XlsxLimits limits;
    // The whole message, compared exactly. Cells without a reference are still named by their
    // place: the second cell of the first row is B1. The limits are tried one step past their
    // ends: column XFE after XFD, row 1048577 after 1048576, and shared string 2 where the indexes
    // are 0 and 1. The twenty nines do not fit in 64 bits.
    std::string error;
  } cases[] = {
      {"a text file", "Keyword,Volume\n", "", {}, "Not an .xlsx workbook"},
      {"an empty file", "", "", {}, "Not an .xlsx workbook"},
      {"a zip cut short", real.substr(0, real.size() / 2), "", {},
       "The workbook is damaged or cut short: its zip directory cannot be read"},
      {"a zip that is no workbook", ZipBytes({{"content.xml", "<office:document/>"}}), "", {},
       "Not an .xlsx workbook: it has no part 'xl/workbook.xml'"},
      {"a text document",
       ZipBytes({{"_rels/.rels", Rels(Rel("rId1", "officeDocument", "word/document.xml"))},
                 {"word/document.xml", "<w:document xmlns:w=\"w\"><w:body/></w:document>"}}),
       "", {}, "Not an .xlsx workbook: its main part 'word/document.xml' is not a workbook"},
      {"no sheets", ZipBytes(Book({{"xl/workbook.xml", Workbook("")}})), "", {},
       "The workbook has no sheets"},
      {"an unknown sheet", ZipBytes(Book({})), "Three", {},
       "No sheet 'Three' in the workbook; its sheets: One, Two"},
      {"a sheet number past the last", ZipBytes(Book({})), "3", {},
       "No sheet '3' in the workbook; its sheets: One, Two"},
      {"sheet number 0", ZipBytes(Book({})), "0", {},
       "No sheet '0' in the workbook; its sheets: One, Two"},
      {"no workbook relationships", ZipBytes(Book({{"xl/_rels/workbook.xml.rels", ""}})), "", {},
       "The workbook's part 'xl/_rels/workbook.xml.rels' is missing"},
      {"a sheet without its relationship",
       ZipBytes(Book({{"xl/workbook.xml", Workbook("<sheet name=\"One\" r:id=\"rId9\"/>")}})), "",
       {}, "The workbook's part for sheet 'One' is missing (no relationship 'rId9')"},
      {"a missing sheet part", ZipBytes(Book({{"xl/worksheets/sheet1.xml", ""}})), "", {},
       sheet1 + " is missing"},
      {"billion laughs in the sheet",
       ZipBytes(Book({{"xl/worksheets/sheet1.xml",
                       laughs + "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&lol3;"
                                "</t></is></c></row></sheetData></worksheet>"}})),
       "", {}, sheet1 + " has a DOCTYPE declaration, which is refused"},
      {"an entity in the shared strings",
       ZipBytes(Book({{"xl/text.xml", laughs + "<sst><si><t>&lol3;</t></si></sst>"}})), "", {},
       "The workbook's part 'xl/text.xml' has a DOCTYPE declaration, which is refused"},
      {"an undeclared entity",
       WithRows("<row><c><v>&lol;</v></c></row>"),
       "", {}, sheet1 + " is damaged: undefined entity at line 2"},
      {"XML cut short",
       ZipBytes(Book({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}})), "", {},
       sheet1 + " is damaged: no element found at line 1"},
      {"a part changed after it was written", crc, "", {}, sheet1 + " is damaged: CRC error"},
      {"a part past the size bound", WithRows(many_rows),
       "", small, sheet1 + " is too big: over 1048576 bytes uncompressed"},
      {"a part past the expansion bound",
       WithRows(many_rows), "", tight,
       sheet1 + " expands over 20 times its compressed size"},
      {"no shared strings",
       ZipBytes(Book({{"xl/text.xml", ""},
                      {"xl/worksheets/sheet1.xml",
                       Sheet("<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row>")}})),
       "", {}, "Cell B1 refers to a shared string, but the workbook has none"},
      {"a shared string past the last",
       WithRows("<row r=\"2\"><c r=\"C2\" t=\"s\"><v>2</v></c></row>"),
       "", {}, "Cell C2 refers to shared string 2, but the workbook has 2"},
      {"a shared string number too big",
       WithRows("<row><c t=\"s\"><v>99999999999999999999</v></c></row>"),
       "", {},
       sheet1 + " is damaged: cell A1 has '99999999999999999999' for a shared string's number"},
      {"a cell reference without letters",
       WithRows("<row><c r=\"12\"><v>1</v></c></row>"),
       "", {}, sheet1 + " is damaged: cell reference '12' is not valid"},
      {"a column past the last",
       WithRows("<row><c r=\"XFE1\"><v>1</v></c></row>"),
       "", {}, sheet1 + " is damaged: cell reference 'XFE1' is not valid"},
      {"rows out of order",
       WithRows("<row r=\"2\"/><row r=\"1\"/>"), "", {},
       sheet1 + " is damaged: row 1 comes after row 2"},
      {"a row past the last",
       WithRows("<row r=\"1048577\"/>"), "", {},
       sheet1 + " is damaged: row number '1048577' is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "book.xlsx";
    WriteBytes(path, c.bytes);
    try {
      ReadSheet(path, c.sheet, c.limits);
      // This records a failure without throwing, so the check from memory below still runs for the
      // case.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(e.path(), path);
    }
    // The same from memory.
    const auto none = [](const std::vector<std::string>&) {};
    // Here the bytes are passed directly and the path serves as a name. Equal messages show that a
    // fault is found the same way whether the workbook comes from a file or from memory.
    EXPECT_EQ(ErrorOf([&] { ReadXlsxSheetFromBytes(c.bytes, path, c.sheet, none, c.limits); }),
              c.error);
  }
  // A file that cannot be opened has a message of its own, apart from those about the contents.
  EXPECT_EQ(ErrorOf([] { ReadSheet("/nonexistent-folder-tv/book.xlsx", ""); }), "Invalid filename");
}

// What row() throws leaves the reader as it was thrown, at once.
TEST(XlsxTest, RowCallbackThrowsPassThrough) {
  int calls = 0;
  try {
    ReadXlsxSheet(Fixture("keywords.xlsx"), "", [&](const std::vector<std::string>&) {
      // Throws on the second row, when the reader has already delivered one and still has more to
      // give, as this sheet has eight.
      if (++calls == 2) throw std::range_error("stop");
    });
    ADD_FAILURE() << "no throw";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "stop");
  }
  // A third call would mean that the reader went on delivering rows after the throw.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tv
