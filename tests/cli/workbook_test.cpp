// The workbook of --xlsx read back by a real spreadsheet program: each
// sheet, saved by it as CSV, equals the CSV output of the same flags. The
// test is skipped only where no such program is installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/runcli.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::Result;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

// CR LF as LF: the spreadsheet program ends its CSV lines with LF.
std::string Lf(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

TEST(WorkbookCliTest, ASpreadsheetReadsBackTheCsvOutputs) {
  const char* soffice = "/usr/bin/soffice";
  if (::access(soffice, X_OK) != 0) GTEST_SKIP() << "no spreadsheet program (soffice) installed";
  TempDir dir;
  // Phrases a spreadsheet would take for formulas, a quoted comma, UTF-8,
  // a value that is no number, a line in no group.
  WriteBytes(dir / "in.csv",
             "Keyword,Clicks,Cost\n=1+2 shoes,10,1.5\n@home shoes,4,0.25\n-red shoes,\"1,300\",2\n"
             "\"café, shoes\",3,n/a\n+blue hat,7,0.1\nred hat,2,0.05\nalone,1,1\n");
  const std::vector<std::string> flags = {
      "group", dir / "in.csv", "--import", "--min", "2", "--metric", "clicks=Clicks", "--metric", "cost=Cost",
      "--ratio", "cpc=cost/clicks", "--primary", "peel", "--sort", "clicks", "--summary", dir / "s.csv",
      "--table", dir / "t.csv", "--primary-table", dir / "p.csv", "--unassigned", dir / "u.txt", "--xlsx",
      dir / "book.xlsx"};
  const Result r = RunCli(dir, flags);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string command = std::string(soffice) + " -env:UserInstallation=file://" + dir.path() +
                              "/profile --headless --convert-to "
                              "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                              "--outdir '" + dir.path() + "/out' '" + dir.path() + "/book.xlsx' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadBytes(dir / "out/book-Summary.csv"), Lf(ReadBytes(dir / "s.csv")));
  EXPECT_EQ(ReadBytes(dir / "out/book-Table.csv"), Lf(ReadBytes(dir / "t.csv")));
  EXPECT_EQ(ReadBytes(dir / "out/book-Primary.csv"), Lf(ReadBytes(dir / "p.csv")));
  EXPECT_EQ(ReadBytes(dir / "out/book-Unassigned.csv"), "element\n" + Lf(ReadBytes(dir / "u.txt")));
  EXPECT_NE(ReadBytes(dir / "t.csv").find("=1+2 shoes"), std::string::npos);
}

// --xlsx alone writes the summary sheet; bad names are usage errors; a
// workbook that cannot be written leaves nothing.
TEST(WorkbookCliTest, SheetsFlagsAndFailures) {
  TempDir dir;
  WriteBytes(dir / "in.txt", "red shoes\nblue shoes\nred hat\n");
  Result r = RunCli(dir, {"group", dir / "in.txt", "--min", "2", "--xlsx", dir / "only.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "only.xlsx").substr(0, 2), "PK");
  const struct {
    std::vector<std::string> flags;
    int status;
    const char* error;
  } rows[] = {
      {{"--xlsx", ""}, 2, "--xlsx needs a file, not an empty name"},
      {{"--xlsx", "-"}, 2, "--xlsx needs a file, not standard output"},
      {{"--xlsx", "IN"}, 2, "--xlsx and PHRASEFILE name the same file"},
      {{"--xlsx", "T", "--table", "T"}, 2, "name the same file"},
      {{"--xlsx", "NOFOLDER"}, 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    std::vector<std::string> args = {"group", dir / "in.txt", "--min", "2"};
    for (const std::string& f : row.flags) {
      args.push_back(f == "IN" ? dir / "in.txt" : f == "T" ? dir / "t.xlsx" : f == "NOFOLDER" ? dir / "no/w.xlsx" : f);
    }
    r = RunCli(dir, args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "t.xlsx"));
  }
  EXPECT_EQ(ReadBytes(dir / "in.txt"), "red shoes\nblue shoes\nred hat\n");
}

}  // namespace
}  // namespace tv
