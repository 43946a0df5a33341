// The grouping options and the tables of tarvolin-cli group, end to end.
#include <gtest/gtest.h>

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

// Appends one bad option at a time to a command that is otherwise complete, so the refusal can be
// put down to that option.
TEST(CliOptionsTest, BadValuesAreUsageErrorsNamingTheFlag) {
  TempDir dir;
  const std::string file = dir / "list.csv";
  WriteBytes(file, "a,1\n");
  // There is no --csv here, which the case "volume without --csv" depends on; the case about field
  // 1 adds it itself.
  const std::vector<std::string> group = {"group", file, "--min", "2", "--list"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"tokens", {"--tokens", "letters"}, "--tokens needs spaces, words or dictionary"},
      {"case", {"--case", "upper"}, "--case needs ascii or unicode"},
      {"min-length not a number", {"--min-length", "2x"}, "--min-length needs a whole number N"},
      {"min-length negative", {"--min-length", "-1"}, "--min-length needs a whole number N"},
      {"ngram 4", {"--ngram", "4"}, "--ngram needs 1, 2 or 3"},
      {"ngram 0", {"--ngram", "0"}, "--ngram needs 1, 2 or 3"},
      {"unknown language", {"--stems", "klingon"}, "--stems needs a language of '--stems list'"},
      {"volume without --csv", {"--volume", "2"}, "--volume needs --csv"},
      {"volume of the phrase", {"--csv", "--volume", "1"}, "--volume needs a field number of 2 or more"},
      {"empty stop-word file name", {"--stop-words", ""}, "--stop-words needs a file"},
      {"empty table name", {"--table", ""}, "--table needs a file"},
      {"value missing", {"--ngram"}, "--ngram needs a value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case's options go last, so in "value missing" nothing follows --ngram that could be
    // taken for its value.
    std::vector<std::string> args = group;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The base command asks for --list, so empty output shows that the options were refused before
    // any group was printed.
    EXPECT_EQ(r.out, "");
  }
  // A table stands without --list and --out; nothing at all is an error.
  Result r = RunCli(dir, {"group", file, "--min", "1", "--table", dir / "t.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // --stats only reports on a run and does not count as an output, so this command has nothing to
  // write.
  r = RunCli(dir, {"group", file, "--min", "1", "--stats"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--table, --summary or --unassigned"), std::string::npos) << r.err;
}

TEST(CliOptionsTest, StemLanguagesAndMissingStopWords) {
  TempDir dir;
  // The language list is printed without an input file being named.
  Result r = RunCli(dir, {"group", "--stems", "list"});
  EXPECT_EQ(r.status, 0);
  // The line breaks on both sides make this match a whole line, and also require another line
  // before it.
  EXPECT_NE(r.out.find("\nenglish\n"), std::string::npos) << r.out;
  const std::string file = dir / "list.txt";
  WriteBytes(file, "a\n");
  r = RunCli(dir, {"group", file, "--min", "1", "--list", "--stop-words", dir / "none.txt"});
  // A stop-word file that can't be found is a file error with status 1, unlike the empty name
  // tested above, which is a usage error with status 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvolin-cli: " + dir / "none.txt" + ": File not found.\n");
}

TEST(CliOptionsTest, OptionsChangeTheGroups) {
  TempDir dir;
  const std::string file = dir / "list.txt", stop = dir / "stop.txt";
  // Split at spaces, "(Python)" and "python," differ, so just "for" repeats. Split into words they
  // meet as python, and stems also join SHOES with shoe. As pairs, "python for" is the one found
  // in two lines.
  const std::string english = "(Python) for kids\npython, for SHOES\nshoe for\n";
  // The two lines share no piece between spaces; only a dictionary finds 东京 and 酒店 in both.
  const std::string chinese = "东京酒店 便宜\n东京的酒店\n";
  // The same word with é as one character and as e plus a combining accent. The two join only
  // under the Unicode rule, and the group then bears the second spelling.
  const std::string accents = "Caf\xC3\xA9 for\ncafe\xCC\x81\n";
  // Upper case, CRLF ends and a blank line: the entry must still stop "for", and the blank line
  // must do no harm.
  WriteBytes(stop, "FOR\r\n\r\n");
  const struct {
    const char* name;
    // A reference to one of the strings above, which must therefore outlive the table.
    const std::string& list;
    std::vector<std::string> args;
    const char* out;
  } kCases[] = {
      {"default", english, {}, "for\t3\n"},
      {"words and stop words", english, {"--tokens", "words", "--stop-words", stop}, "python\t2\n"},
      {"stems", english, {"--tokens", "words", "--stems", "english", "--stop-words", stop},
       "python\t2\nshoe\t2\n"},
      {"pairs", english, {"--ngram", "2", "--tokens", "words", "--case", "unicode"}, "python for\t2\n"},
      {"minimum length", english, {"--min-length", "4"}, ""},
      {"Chinese at spaces", chinese, {}, ""},
      {"Chinese by dictionary", chinese, {"--tokens", "dictionary"}, "东京\t2\n酒店\t2\n"},
      {"accents as typed, a to z", accents, {}, ""},
      {"accents as typed, Unicode", accents, {"--case", "unicode", "--min-length", "4"}, "cafe\xCC\x81\t2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.list);
    std::vector<std::string> args = {"group", file, "--min", "2", "--list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// One run writes the group files and the three tables; the table holds
// exactly the group files' lines.
TEST(CliOptionsTest, TablesSummaryUnassignedAndStats) {
  TempDir dir;
  const std::string file = dir / "list.csv";
  WriteBytes(file, "red shoes,10\nRed hat,x\nshoes red,7\nlone,3\n\n");
  const std::string out = dir / "groups";
  std::filesystem::create_directory(out);
  // The inserted line "red shoes!" ends each group's file and table rows with an empty volume, but
  // it is not counted: the summary still gives red 3 phrases and shoes 2.
  const Result r = RunCli(dir, {"group", file, "--min", "2", "--csv", "--volume", "2", "--out", out,
                                "--insert", "red shoes!", "--table", dir / "table.csv", "--summary",
                                dir / "summary.csv", "--unassigned", dir / "rest.csv", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "File(s) saved\n");
  EXPECT_EQ(ReadBytes(out + "/red.csv"), "shoes red,7\r\nred shoes,10\r\nRed hat,x\r\nred shoes!\r\n");
  EXPECT_EQ(ReadBytes(out + "/shoes.csv"), "red shoes,10\r\nshoes red,7\r\nred shoes!\r\n");
  EXPECT_EQ(ReadBytes(dir / "table.csv"),
            "group,element,volume\r\n"
            "red,\"shoes red,7\",7\r\n"
            "red,\"red shoes,10\",10\r\n"
            "red,\"Red hat,x\",0\r\n"
            "red,red shoes!,\r\n"
            "shoes,\"red shoes,10\",10\r\n"
            "shoes,\"shoes red,7\",7\r\n"
            "shoes,red shoes!,\r\n");
  // Both sums are 10 + 7 = 17; "Red hat" has the unreadable volume x, which counts as 0.
  EXPECT_EQ(ReadBytes(dir / "summary.csv"),
            "group,occurrences,phrases,volume\r\nred,3,3,17\r\nshoes,2,2,17\r\n");
  // The empty last line belongs to no group either and is kept as an empty line.
  EXPECT_EQ(ReadBytes(dir / "rest.csv"), "lone,3\r\n\r\n");
  // Five lines include the empty one, and three of them are in a group: 3/5 = 60.0%. The two
  // unreadable volumes are the x and the empty line, which has no volume field.
  EXPECT_EQ(r.err,
            "lines: 5\ntokens: 7\ngroups: 2\nphrases in a group: 3 (60.0%)\n"
            "unreadable volume fields: 2\n");
}

TEST(CliOptionsTest, SummaryCountsEachLineOnceAndQuotes) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  // Without --csv the comma is part of the word, so "c,d" is one token found twice in one line: 2
  // occurrences, 1 phrase. The word a gives 3 and 2.
  WriteBytes(file, "a \"b\" a\na\nc,d c,d\n");
  const Result r = RunCli(dir, {"group", file, "--min", "2", "--summary", dir / "s.csv", "--table",
                                dir / "t.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(dir / "s.csv"), "group,occurrences,phrases\r\na,3,2\r\n\"c,d\",2,1\r\n");
  // Unlike the phrase count, the table has a row per occurrence, so a line holding the word twice
  // is listed twice. Cells with commas or quotes are quoted, with inner quotes doubled.
  EXPECT_EQ(ReadBytes(dir / "t.csv"),
            "group,element\r\na,a\r\na,\"a \"\"b\"\" a\"\r\na,\"a \"\"b\"\" a\"\r\n"
            "\"c,d\",\"c,d c,d\"\r\n\"c,d\",\"c,d c,d\"\r\n");
}

}  // namespace
}  // namespace tv
