// Runs the built tarvolin-cli as a user's script would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/runcli.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::Result;
using test::RunAs;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

TEST(CliTest, UsageErrorsExitWithTwo) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  WriteBytes(file, "a\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"no command", {}, "usage: tarvolin-cli COMMAND"},
      {"unknown command", {"sort", file}, "unknown command 'sort'"},
      {"group without --min", {"group", file, "--list"}, "group needs --min N"},
      {"--min without value", {"group", file, "--list", "--min"}, "--min needs a value"},
      {"group without output", {"group", file, "--min", "2"}, "exactly one of --out DIR and --list"},
      {"group with both outputs", {"group", file, "--min", "2", "--list", "--out", dir.path()},
       "exactly one of --out DIR and --list"},
      {"group without file", {"group", "--min", "2", "--list"}, "group needs a PHRASEFILE"},
      {"unknown option", {"dedup", "--fast", file}, "unknown option --fast"},
      {"dedup of two files", {"dedup", file, file}, "dedup needs one FILE"},
      {"copy without folder", {"copy", file}, "copy needs at least one FILE and a DIR"},
      {"append of one file", {"append", file}, "append needs MAIN and ADD"},
      {"a second file after --", {"group", file, "--min", "2", "--list", "--", file}, "unexpected argument"},
      // A bad value is a usage error naming its flag, with the described text.
      {"count not a number", {"group", file, "--min", "two", "--list"}, "--min: 'two' is not a valid integer value"},
      {"empty count", {"group", file, "--min", "", "--list"}, "--min: '' is not a valid integer value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadBytes(file), "a\n");
}

// --version, and files after "--" whatever their names.
TEST(CliTest, VersionAndTheEndOfOptions) {
  TempDir dir;
  Result r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("tarvolin-cli ") + TARVOLIN_VERSION + "\n");
  const std::string dashed = dir / "-x.txt";
  WriteBytes(dashed, "red a\nred b\n");
  RunAs here;
  here.cwd = dir.path();
  r = RunCli(dir, {"group", "--min", "2", "--list", "--", "-x.txt"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "red\t2\n");
  r = RunCli(dir, {"dedup", "--", "-x.txt"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dashed), "red a\r\nred b\r\n");
}

TEST(CliTest, HelpForTheProgramAndEachCommand) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"group", "--help"}, {"dedup", "--help"},
                                             {"strip", "--help"}, {"append", "--help"},
                                             {"copy", "--help"}, {"copy-as", "-h"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: tarvolin-cli ", 0), 0u) << r.out;
  }
}

TEST(CliTest, FailuresExitWithOneAndTheErrorBoxText) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  WriteBytes(file, "a b\n");
  std::filesystem::create_directory(dir / "out");
  // A failure names the file it was about, as command-line tools do.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {"missing phrase file", {"group", dir / "none.txt", "--min", "2", "--list"},
       "tarvolin-cli: " + dir / "none.txt" + ": File not found.\n"},
      {"missing output folder", {"group", file, "--min", "1", "--out", dir / "none"},
       "tarvolin-cli: " + dir / "none/a.txt" + ": Invalid filename.\n"},
      {"append to a missing main list", {"append", dir / "none.txt", file},
       "tarvolin-cli: " + dir / "none.txt" + ": File not found.\n"},
      {"copy onto itself", {"copy-as", file, file}, "tarvolin-cli: " + file + ": I/O error 32.\n"},
      {"the second of three copies missing", {"copy", file, dir / "b.txt", file, dir / "out"},
       "tarvolin-cli: " + dir / "b.txt" + ": File not found.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadBytes(file), "a b\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

TEST(CliTest, GroupListsAndWritesGroups) {
  TempDir dir;
  const std::string file = dir / "phrases.csv";
  WriteBytes(file, "red a/b,1\nblue a/b,2\nred shoes,3\nBlue x,4\nlone,5\n");
  Result r = RunCli(dir, {"group", file, "--min", "2", "--csv", "--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a/b\t2\nBlue\t2\nred\t2\n");  // the name keeps the case the sort put first

  const std::string out = dir / "groups";
  std::filesystem::create_directory(out);
  r = RunCli(dir, {"group", file, "--min", "2", "--csv", "--out", out, "--insert", "tired",
                   "--insert", "a/b c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "File(s) saved\n");
  EXPECT_EQ(ReadBytes(out + "/a_b.csv"), "blue a/b,2\r\nred a/b,1\r\na/b c\r\n");
  EXPECT_EQ(ReadBytes(out + "/red.csv"), "red a/b,1\r\nred shoes,3\r\ntired\r\n");
  EXPECT_TRUE(std::filesystem::exists(out + "/Blue.csv"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
}

TEST(CliTest, ListTools) {
  TempDir dir;
  const std::string list = dir / "list.txt", add = dir / "add.txt", csv = dir / "cols.csv";
  WriteBytes(list, "b\nA\na\nb\n");
  WriteBytes(add, "z\n");
  WriteBytes(csv, "red shoes,12,0.5\n,x\nred\n");
  const std::string folder = dir / "out";
  std::filesystem::create_directory(folder);
  const struct {
    std::vector<std::string> args;
    const char* out;
  } kSteps[] = {
      {{"dedup", list}, "2 duplicates removed\n"},
      {{"append", list, add}, "File added\n"},
      {{"strip", csv}, "File(s) stripped\n"},
      {{"copy", list, csv, folder}, "File(s) saved\n"},
      {{"copy-as", add, dir / "renamed.txt"}, "File saved\n"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.args[0]);
    const Result r = RunCli(dir, step.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, step.out);
  }
  EXPECT_EQ(ReadBytes(list), "a\r\nb\r\nz\r\n");
  EXPECT_EQ(ReadBytes(csv), "red shoes\r\n\r\nred\r\n");
  EXPECT_EQ(ReadBytes(folder + "/list.txt"), "a\r\nb\r\nz\r\n");
  EXPECT_EQ(ReadBytes(folder + "/cols.csv"), "red shoes\r\n\r\nred\r\n");
  EXPECT_EQ(ReadBytes(dir / "renamed.txt"), "z\r\n");
}

}  // namespace
}  // namespace tv
