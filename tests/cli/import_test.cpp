// Keyword tables as tools export them, read through the import layer by
// tarvolin-cli: each gives the groups, element lists and volume sums of the
// same phrases and numbers given as a clean UTF-8 list and comma CSV.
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

// One row of the fixture data from which every builder below makes its file, so the exports and
// their clean counterparts can't drift apart. The phrase is UTF-8; each builder decides how a
// volume of -1 looks, an empty cell or "--".
struct Keyword {
  const char* phrase;
  long volume;  // -1: none
};

// The capitals differ on purpose within a word: "Caf\xC3\xA9 Paris" against "paris" and
// "caf\xC3\xA9", so the groups only come out right when case is ignored beyond ASCII too. A
// changed row means new sums in kLatinSummary. For example, cheap is 12100 + 1000 + 450 = 13550,
// and Paris is 450 + 2900 = 3350, as "flights to paris" adds nothing.
const std::vector<Keyword> kLatin = {
    {"cheap flights london", 12100}, {"london hotels", 8100}, {"cheap hotels", 1000},
    {"flights to paris", -1},        {"paris hotels cheap", 450}, {"Caf\xC3\xA9 Paris", 2900},
    {"caf\xC3\xA9 london", 90},
};
// Letters here must stay among those Windows1251 can map. There is no fixed summary for these
// rows; they are compared with their clean files only.
const std::vector<Keyword> kCyrillic = {
    {"дешевые авиабилеты москва", 12100}, {"москва отели", 8100}, {"дешевые отели", 1000},
    {"авиабилеты в париж", -1},           {"париж отели дешевые", 450},
};

// The summary every Latin row must give (with its volumes).
constexpr char kLatinSummary[] =
    "group,occurrences,phrases,volume\r\n"
    "Caf\xC3\xA9,2,2,2990\r\ncheap,3,3,13550\r\nflights,2,2,12100\r\nhotels,3,3,9550\r\n"
    "london,3,3,20290\r\nParis,3,3,3350\r\n";

// `volume` with thousands written the way `sep` says; "" for none.
std::string Thousands(long volume, const std::string& sep, const std::string& none = "") {
  // Must come before the digits are made, or -1 would be written as a number with a minus sign.
  if (volume < 0) return none;
  std::string digits = std::to_string(volume), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three. 12100 has
    // five digits, so at i = 2 three are left and "," gives "12,100". The i > 0 test keeps 450
    // from becoming ",450".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// Decodes UTF-8 into UTF-16 units first and splits those into bytes afterwards. The input must be
// well-formed UTF-8: lead and continuation bytes are taken as they come, without a check.
std::string Utf16Le(const std::string& utf8, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  std::u16string u;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(n);
    // Code points past U+FFFF don't fit one unit and become a surrogate pair. U+1F600 less 0x10000
    // is 0xF600, which gives D83D (top ten bits) and DE00 (low ten bits).
    if (cp >= 0x10000) {
      u += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      u += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      u += static_cast<char16_t>(cp);
    }
  }
  // Low byte first by arithmetic rather than by copying memory, so the result doesn't depend on
  // the byte order of the machine. "K" becomes 4B 00.
  for (const char16_t ch : u) {
    out += static_cast<char>(ch & 0xFF);
    out += static_cast<char>(ch >> 8);
  }
  return out;
}

// Latin-1 letters of `utf8` as windows-1252 bytes (the rows' letters are).
std::string Windows1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Lead byte C3 covers U+00C0 to U+00FF, where windows-1252 has the same numbers as Unicode.
    // The code point is the second byte plus 0x40: A9 becomes E9. The ++i consumes that second
    // byte. Other bytes are copied, so apart from these letters the text must be ASCII.
    if (c == 0xC3) {
      out += static_cast<char>(0x40 + static_cast<unsigned char>(utf8[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Cyrillic letters of `utf8` as windows-1251 bytes.
std::string Windows1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // These two lead bytes cover U+0400 to U+047F; the second byte is consumed here as well, and
    // ASCII separators and digits fall through to the copy below.
    if (c == 0xD0 || c == 0xD1) {
      const unsigned cp = (c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      // The 64 letters from U+0410 to U+044F lie in one run at C0 to FF, so a subtraction maps
      // them: U+0430 becomes 0xE0. U+0451 lies outside that run and has its own byte, B8. Text
      // passed in must keep to these letters.
      out += static_cast<char>(cp == 0x451 ? 0xB8 : cp - 0x410 + 0xC0);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One export to try. Either `make` builds the file from `keywords`, or `fixture` names a stored
// one and `make` is null; a stored file must hold the same phrases and volumes as `keywords`,
// since it is compared with clean files made from them. `fixture` comes last with a default so
// that the other cases can leave it out.
struct ExportCase {
  const char* name;
  const std::vector<Keyword>* keywords;
  std::string (*make)(const std::vector<Keyword>&);  // the exported file's bytes
  std::vector<std::string> flags;                   // beside --min 2
  const char* volume_column;
  const char* fixture = nullptr;                    // a file of tests/import/data instead
};

// Two title lines stand before the header, so the header has to be found on the third line. The
// thousands commas need no quotes because tabs separate the cells.
std::string KeywordPlanner(const std::vector<Keyword>& rows) {
  std::string t = "Keyword Stats 2026-12-01 at 10_00_00\r\n\"All locations, English\"\r\n"
                  "Keyword\tCurrency\tAvg. monthly searches\tCompetition\r\n";
  for (const Keyword& k : rows) t += std::string(k.phrase) + "\tUSD\t" + Thousands(k.volume, ",") + "\tLow\r\n";
  return Utf16Le(t, true);
}

// The phrase is the second column here, behind a running number, and without a BOM the encoding
// has to be told from the bytes themselves.
std::string SeoSuite(const std::vector<Keyword>& rows) {
  std::string t = "#\tKeyword\tVolume\n";
  int n = 0;
  for (const Keyword& k : rows) t += std::to_string(++n) + "\t" + k.phrase + "\t" + Thousands(k.volume, "") + "\n";
  return Utf16Le(t, false);
}

// Volumes are quoted because their thousands comma is also the cell separator, and a missing one
// is "--", which must count as no value.
std::string AdsReport(const std::vector<Keyword>& rows) {
  std::string t = "Search terms report\n\"December 1, 2026 - December 31, 2026\"\n"
                  "Search term,Match type,Impr.,Clicks,Cost\n";
  for (const Keyword& k : rows) t += std::string(k.phrase) + ",Broad,\"" + Thousands(k.volume, ",", "--") + "\",3,1.20\n";
  // If these closing rows were read as data, "Total" would occur three times and "terms" twice,
  // enough at --min 2 to add groups that the clean list doesn't have.
  t += "Total: Search terms,,\"22,650\",15,6.00\nTotal: Account,,\"22,650\",15,6.00\n"
       "Total: Other search terms,,0,0,0.00\n";
  return t;
}

// Dot and comma swap roles: "12.100" has to be read as 12100, not as 12.1, for the sums to match.
// The UTF-8 BOM must not stick to the first header name, and the case asks for "volume" in lower
// case although the header says "Volume".
std::string EuropeanSpreadsheet(const std::vector<Keyword>& rows) {
  std::string t = "\xEF\xBB\xBFKeyword;Volume;CPC\r\n";
  for (const Keyword& k : rows) t += std::string(k.phrase) + ";" + Thousands(k.volume, ".") + ";0,45\r\n";
  return t;
}

// The first column holds the same "us" in every row, so taking it for the phrases would give quite
// different groups. Each Notes cell has a line break and a comma inside its quotes, so a record
// spans two physical lines. CsvModeListsWholeRecords relies on this layout as well.
std::string SuiteWithDatabase(const std::vector<Keyword>& rows) {
  std::string t = "\"Database\",\"Keyword\",\"Search Volume\",\"Notes\"\n";
  for (const Keyword& k : rows) {
    t += "\"us\",\"" + std::string(k.phrase) + "\",\"" + Thousands(k.volume, "") + "\",\"first line\nsecond, line\"\n";
  }
  // A footer of a single cell, which must not become a phrase.
  t += "\"(c) 2026 Suite, Inc. All rights reserved.\"\n";
  return t;
}

// Serves two cases: with --import the encoding has to be detected, with --encoding it is given,
// and there the volume column is asked for by number instead of by name.
std::string CodePage1252(const std::vector<Keyword>& rows) {
  std::string t = "Keyword,Volume\r\n";
  for (const Keyword& k : rows) t += Windows1252(k.phrase) + "," + Thousands(k.volume, "") + "\r\n";
  return t;
}

// The header is encoded too, while the test passes the column name in UTF-8, so the lookup only
// succeeds on decoded text. Thousands are set apart by a space, "12 100".
std::string CodePage1251(const std::vector<Keyword>& rows) {
  std::string t = Windows1251("Ключевая фраза;Частотность\r\n");
  for (const Keyword& k : rows) t += Windows1251(k.phrase) + ";" + Thousands(k.volume, " ") + "\r\n";
  return t;
}

// The phrases as a clean list, and with their volumes as a comma CSV.
std::string CleanList(const std::vector<Keyword>& rows) {
  std::string t;
  for (const Keyword& k : rows) t += std::string(k.phrase) + "\n";
  return t;
}
// No header and no quoting, which holds as long as no phrase contains a comma or a quote. The
// volume is field 2, the number the clean run passes to --volume; a missing one leaves the field
// empty.
std::string CleanCsv(const std::vector<Keyword>& rows) {
  std::string t;
  for (const Keyword& k : rows) t += std::string(k.phrase) + "," + (k.volume < 0 ? "" : std::to_string(k.volume)) + "\n";
  return t;
}

// Runs each export and its clean counterpart through the same outputs (--list, --table, --summary)
// and expects equal bytes. Adding a format takes a builder and a row in `cases`.
TEST(ImportTest, ExportsGroupAsTheirCleanPhrases) {
  const std::vector<ExportCase> cases = {
      {"keyword planner: UTF-16LE with BOM, tabs, title lines", &kLatin, KeywordPlanner, {}, "Avg. monthly searches"},
      {"SEO suite: UTF-16LE without BOM, row numbers first", &kLatin, SeoSuite, {}, "Volume"},
      {"ads report: title, date range, quoted numbers, totals", &kLatin, AdsReport, {"--import"}, "Impr."},
      {"European spreadsheet: BOM, semicolons, dot thousands", &kLatin, EuropeanSpreadsheet, {"--import"}, "volume"},
      {"suite export: Database first, multi-line cells, footer", &kLatin, SuiteWithDatabase, {"--import"}, "Search Volume"},
      {"windows-1252 found", &kLatin, CodePage1252, {"--import"}, "Volume"},
      {"windows-1252 named", &kLatin, CodePage1252, {"--encoding", "windows-1252"}, "2"},
      {"windows-1251 found", &kCyrillic, CodePage1251, {"--import"}, "Частотность"},
      {"workbook saved by a spreadsheet", &kLatin, nullptr, {}, "Volume", "export.xlsx"},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A stored fixture is read where it lies in the source tree; a built one goes into the case's
    // own temporary folder.
    const std::string exported = c.fixture != nullptr ? std::string(TV_SOURCE_DIR "/tests/import/data/") + c.fixture
                                                      : dir / "export.csv";
    if (c.fixture == nullptr) WriteBytes(exported, c.make(*c.keywords));
    WriteBytes(dir / "clean.txt", CleanList(*c.keywords));
    WriteBytes(dir / "clean.csv", CleanCsv(*c.keywords));
    // `args` is taken by value so that appending to it leaves `flags` intact for the next run. The
    // status check is an EXPECT because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    const auto run = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
      args.insert(args.end(), more.begin(), more.end());
      const Result r = RunCli(dir, args);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
    };
    std::vector<std::string> flags = c.flags;
    // The command, file and --min go in front, so the case's flags follow them and each run can
    // append its output flags at the end.
    flags.insert(flags.begin(), {"group", exported, "--min", "2"});
    // The groups and their phrases.
    EXPECT_EQ(run(flags, {"--list"}), run({"group", dir / "clean.txt", "--min", "2", "--list"}, {}));
    EXPECT_EQ(run(flags, {"--table", "-"}), run({"group", dir / "clean.txt", "--min", "2", "--table", "-"}, {}));
    // The volume sums, by the column's name.
    const std::string clean_summary =
        run({"group", dir / "clean.csv", "--csv", "--min", "2", "--volume", "2", "--summary", "-"}, {});
    EXPECT_EQ(run(flags, {"--volume", c.volume_column, "--summary", "-"}), clean_summary);
    // Comparing the two runs alone would miss an error common to both, so the clean result is also
    // held against fixed text. The pointer comparison picks the cases built on the Latin rows.
    if (c.keywords == &kLatin) {
      EXPECT_EQ(clean_summary, kLatinSummary);
    }
  }
}

// In import mode --csv lists each element as its record, one CSV line.
TEST(ImportTest, CsvModeListsWholeRecords) {
  TempDir dir;
  WriteBytes(dir / "suite.csv", SuiteWithDatabase(kLatin));
  // At --min 3 the groups with two phrases, "Caf\xC3\xA9" and "flights", drop out. An element is
  // itself a CSV line with a quoted cell, and it is quoted again as a cell of the table, which is
  // why the inner quotes appear doubled in the expected text.
  const Result r = RunCli(dir, {"group", dir / "suite.csv", "--import", "--csv", "--min", "3", "--table", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The records in the quicksort's order of each group's run, as always;
  // the cell's line break kept inside its quotes.
  EXPECT_EQ(r.out,
            "group,element\r\n"
            "cheap,\"us,cheap hotels,1000,\"\"first line\nsecond, line\"\"\"\r\n"
            "cheap,\"us,paris hotels cheap,450,\"\"first line\nsecond, line\"\"\"\r\n"
            "cheap,\"us,cheap flights london,12100,\"\"first line\nsecond, line\"\"\"\r\n"
            "hotels,\"us,cheap hotels,1000,\"\"first line\nsecond, line\"\"\"\r\n"
            "hotels,\"us,paris hotels cheap,450,\"\"first line\nsecond, line\"\"\"\r\n"
            "hotels,\"us,london hotels,8100,\"\"first line\nsecond, line\"\"\"\r\n"
            "london,\"us,london hotels,8100,\"\"first line\nsecond, line\"\"\"\r\n"
            "london,\"us,caf\xC3\xA9 london,90,\"\"first line\nsecond, line\"\"\"\r\n"
            "london,\"us,cheap flights london,12100,\"\"first line\nsecond, line\"\"\"\r\n"
            "Paris,\"us,Caf\xC3\xA9 Paris,2900,\"\"first line\nsecond, line\"\"\"\r\n"
            "Paris,\"us,flights to paris,,\"\"first line\nsecond, line\"\"\"\r\n"
            "Paris,\"us,paris hotels cheap,450,\"\"first line\nsecond, line\"\"\"\r\n");
}

// Bad input: a clear error naming the file, exit 1, nothing written.
TEST(ImportTest, BadInputIsNamedAndWritesNothing) {
  // `error` is only a part of the message: it is searched for in the error output, and the file
  // name is checked separately.
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> flags;
    const char* error;
  };
  // The header counts as a record in these messages: "Keyword\nx\n" has 2 records, and the open
  // quote on the second line is in record 2. The broken workbook is also written as in.csv, so it
  // has to be recognised by its first bytes rather than by its name.
  const std::vector<Row> rows = {
      {"unknown encoding", "Keyword\nx\n", {"--encoding", "no-such-code"}, "Unknown encoding 'no-such-code'"},
      {"unknown phrase column", "Keyword,Volume\nx,1\n", {"--phrase-column", "Query"}, "No column 'Query'"},
      {"unknown volume column", "Keyword,Volume\nx,1\n", {"--import", "--volume", "Clicks"}, "No column 'Clicks' in the header"},
      {"header row past the end", "Keyword\nx\n", {"--header-row", "5"}, "The file has 2 records; there is no header row 5"},
      {"quote open at the end", "Keyword\n\"x\n", {"--import"}, "A quoted cell is not closed at the end of the file (record 2)"},
      {"workbook cut short", std::string("PK\3\4", 4) + "broken", {}, "The workbook is damaged or cut short"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "in.csv", row.bytes);
    // With --min 1 even a phrase that stands alone can form a group, so a missing summary isn't
    // just the result of having no groups.
    std::vector<std::string> args = {"group", dir / "in.csv", "--min", "1", "--summary", dir / "s.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    // Trouble with the input's content gives 1, whereas the flag errors tested further down give
    // 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in.csv"), std::string::npos) << r.err;
    // The summary must not exist at all; an empty file left behind fails too.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.csv"));
  }
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Metrics summed over each group's distinct lines (a line with the word
// twice counts once), ratios of the sums (empty when the divisor is 0),
// each element's own value in the table in the run's order; plain Csv
// mode by field number, imported files by header name with their number
// rules.
TEST(MetricsTest, SumsRatiosAndValues) {
  struct Row {
    const char* name;
    std::string file;
    std::vector<std::string> flags;
    std::string summary, table;
  };
  // Traced for "red" in the first row: clicks 10 + 1 = 11 (the empty cell adds nothing), field3
  // 100 + 20 + 10 = 130, cost 1.5 + 2 = 3.5 ("--" adds nothing), so ctr is 11/130 = 0.084615 and
  // cpc 3.5/11 = 0.318182. "shoes red shoes" raises the occurrences of shoes to 4 and is listed
  // twice in the table, yet its clicks count once: 10 + 5 + 1 = 16. In the second row "1.204" is
  // 1204, and Impr. sums to 0, which leaves ctr empty.
  const std::vector<Row> rows = {
      {"plain csv by field number",
       "red shoes,10,100,1.5\nblue shoes,5,50,0.25\nred hat,,20,2\nshoes red shoes,1,10,--\n",
       {"--csv", "--metric", "clicks=2", "--metric", "3", "--metric", "cost=4", "--ratio", "ctr=clicks/field3",
        "--ratio", "cpc=cost/clicks"},
       "group,occurrences,phrases,clicks,field3,cost,ctr,cpc\r\n"
       "red,3,3,11,130,3.5,0.084615,0.318182\r\n"
       "shoes,4,3,16,160,1.75,0.1,0.109375\r\n",
       "group,element,clicks,field3,cost\r\n"
       "red,\"red hat,,20,2\",,20,2\r\n"
       "red,\"shoes red shoes,1,10,--\",1,10,\r\n"
       "red,\"red shoes,10,100,1.5\",10,100,1.5\r\n"
       "shoes,\"shoes red shoes,1,10,--\",1,10,\r\n"
       "shoes,\"shoes red shoes,1,10,--\",1,10,\r\n"
       "shoes,\"blue shoes,5,50,0.25\",5,50,0.25\r\n"
       "shoes,\"red shoes,10,100,1.5\",10,100,1.5\r\n"},
      {"imported by header name, an empty ratio",
       "Search term;Clicks;Impr.;Cost\nred shoes;\"1.204\";0;1,5\nred hat;0;0;0,25\n",
       {"--import", "--metric", "Clicks", "--metric", "impr.", "--metric", "Cost", "--ratio", "ctr=Clicks/Impr.",
        "--ratio", "cpc=Cost/Clicks"},
       "group,occurrences,phrases,Clicks,Impr.,Cost,ctr,cpc\r\n"
       "red,2,2,1204,0,1.75,,0.001453\r\n",
       "group,element,Clicks,Impr.,Cost\r\n"
       "red,red hat,0,0,0.25\r\n"
       "red,red shoes,1204,0,1.5\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "in.csv", row.file);
    std::vector<std::string> args = {"group", dir / "in.csv", "--min", "2", "--summary", dir / "s.csv",
                                     "--table", dir / "t.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    // An ASSERT, since after a failed run the files read below may not be there.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "s.csv"), row.summary);
    EXPECT_EQ(ReadBytes(dir / "t.csv"), row.table);
  }
}

TEST(MetricsTest, BadFlagsAreUsageErrors) {
  struct Row {
    std::vector<std::string> flags;
    const char* error;
  };
  // The flags are added to a command that already has --csv. The last text stops at an opening
  // quote: what the message says after it isn't compared.
  const std::vector<Row> rows = {
      {{"--ratio", "x=a/b"}, "--ratio needs --metric"},
      {{"--metric", "=2"}, "--metric needs a NAME before '='"},
      {{"--metric", "2", "--ratio", "x=a"}, "--ratio needs NAME=A/B, not 'x=a'"},
      {{"--metric", "2", "--ratio", "x=field2/nope"}, "--ratio: no metric named 'nope'"},
      {{"--metric", "1"}, "--metric: A metric's field must be a number of 2 or more, not '1'"},
      {{"--metric", "clicks", "--import", "--header-row", "0"}, "--metric: No column 'clicks' in the header of '"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    TempDir dir;
    WriteBytes(dir / "in.csv", "a b,1\na c,2\n");
    std::vector<std::string> args = {"group", dir / "in.csv", "--csv", "--min", "2", "--summary", dir / "s.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "s.csv"));
  }
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// At --min 2 the groups are a (2 phrases, clicks 6), b (3, clicks 7) and c (2, clicks 2); d occurs
// once and is none. The primary column counts the phrases assigned to a group, so under each rule
// it must agree with the assignments in the table.
TEST(PrimaryCliTest, SummaryColumnAndTable) {
  TempDir dir;
  WriteBytes(dir / "in.csv", "a b,5\na c,1\nb c,1\nb d,1\n");
  struct Row {
    const char* rule;
    std::string summary, table;
  };
  // "a c" is the phrase that tells the rules apart. Under largest, a and c tie at 2 phrases and a
  // is expected; under clicks, a wins by 6 to 2. Under peel, b takes its three phrases first,
  // which leaves a and c with one phrase each, below the minimum, so "a c" gets no group.
  const std::vector<Row> rows = {
      {"largest", "group,occurrences,phrases,primary,clicks\r\na,2,2,1,6\r\nb,3,3,3,7\r\nc,2,2,0,2\r\n",
       "element,group\r\n\"a b,5\",b\r\n\"a c,1\",a\r\n\"b c,1\",b\r\n\"b d,1\",b\r\n"},
      {"clicks", "group,occurrences,phrases,primary,clicks\r\na,2,2,1,6\r\nb,3,3,3,7\r\nc,2,2,0,2\r\n",
       "element,group\r\n\"a b,5\",b\r\n\"a c,1\",a\r\n\"b c,1\",b\r\n\"b d,1\",b\r\n"},
      {"peel", "group,occurrences,phrases,primary,clicks\r\na,2,2,0,6\r\nb,3,3,3,7\r\nc,2,2,0,2\r\n",
       "element,group\r\n\"a b,5\",b\r\n\"a c,1\",\r\n\"b c,1\",b\r\n\"b d,1\",b\r\n"},
  };
  // The rules share one folder and overwrite the same two files, so the status is asserted before
  // they are read.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const Result r = RunCli(dir, {"group", dir / "in.csv", "--csv", "--min", "2", "--metric", "clicks=2", "--primary",
                                  row.rule, "--summary", dir / "s.csv", "--primary-table", dir / "p.csv", "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "s.csv"), row.summary);
    EXPECT_EQ(ReadBytes(dir / "p.csv"), row.table);
    EXPECT_NE(r.err.find("phrases with a primary group: "), std::string::npos) << r.err;
  }
  // No --metric is given here, so "cost" is neither a built-in rule nor a known metric.
  const Result bad = RunCli(dir, {"group", dir / "in.csv", "--csv", "--min", "2", "--primary", "cost", "--summary",
                                  dir / "bad.csv"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--primary: no metric named 'cost'"), std::string::npos) << bad.err;
  const Result alone = RunCli(dir, {"group", dir / "in.csv", "--min", "2", "--primary-table", dir / "x.csv"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--primary-table needs --primary"), std::string::npos) << alone.err;
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// --filter and --sort choose the groups of every output alike.
TEST(FilterCliTest, EveryOutputTakesTheSelection) {
  TempDir dir;
  // Groups at 2: a (2 lines, clicks 6, cost 2), b (3, 7, 1), c (2, 2, 1).
  WriteBytes(dir / "in.csv", "a b,5,1\na c,1,1\nb c,1,0\nb d,1,0\n");
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    std::string list, summary;
  };
  // The ratio cpc is 2/6 for a, 1/7 for b and 1/2 for c. Sorting puts the highest first: by
  // phrases b leads and a stays before c at equal counts, and by cpc c (0.5) comes before a
  // (0.333333). "PHRASES" also shows that column names are matched without regard to case.
  const std::vector<Row> rows = {
      {"a metric", {"--filter", "clicks >= 6"}, "a\t2\nb\t3\n",
       "group,occurrences,phrases,clicks,cost,cpc\r\na,2,2,6,2,0.333333\r\nb,3,3,7,1,0.142857\r\n"},
      {"two conditions", {"--filter", "phrases=2 and cpc<1"}, "a\t2\nc\t2\n",
       "group,occurrences,phrases,clicks,cost,cpc\r\na,2,2,6,2,0.333333\r\nc,2,2,2,1,0.5\r\n"},
      {"sorted, ties in group order", {"--sort", "PHRASES"}, "b\t3\na\t2\nc\t2\n",
       "group,occurrences,phrases,clicks,cost,cpc\r\nb,3,3,7,1,0.142857\r\na,2,2,6,2,0.333333\r\n"
       "c,2,2,2,1,0.5\r\n"},
      {"sorted by a ratio", {"--sort", "cpc", "--filter", "occurrences != 3"}, "c\t2\na\t2\n",
       "group,occurrences,phrases,clicks,cost,cpc\r\nc,2,2,2,1,0.5\r\na,2,2,6,2,0.333333\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"group", dir / "in.csv", "--csv", "--min", "2", "--metric", "clicks=2",
                                     "--metric", "cost=3", "--ratio", "cpc=cost/clicks", "--list", "--summary",
                                     dir / "s.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The list on standard output and the summary file come from the same run, so a selection
    // applied to just one of them fails here.
    EXPECT_EQ(r.out, row.list);
    EXPECT_EQ(ReadBytes(dir / "s.csv"), row.summary);
  }
  const struct {
    std::vector<std::string> flags;
    const char* error;
  } bad[] = {
      {{"--filter", "clickz > 1"}, "--filter no column named 'clickz'"},
      {{"--filter", "clicks 5"}, "--filter needs NAME OP NUMBER, not 'clicks 5'"},
      {{"--filter", "clicks > many"}, "--filter needs a number after the operator in 'clicks > many'"},
      {{"--sort", "size"}, "--sort: no column named 'size'"},
  };
  // Only clicks is declared as a metric in these runs. Each bad flag must end the run with status
  // 2 before the summary is created.
  for (const auto& row : bad) {
    SCOPED_TRACE(row.error);
    std::vector<std::string> args = {"group", dir / "in.csv", "--csv", "--min", "2", "--metric", "clicks=2",
                                     "--summary", dir / "bad.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.csv"));
  }
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Negatives: one per written form under the case rule in force, the
// groups as filtered; the preview lists the lines each would block, never
// matching inside a word.
TEST(NegativesCliTest, FormsFilesAndPreview) {
  TempDir dir;
  WriteBytes(dir / "in.csv",
             "red shoes,10\nRed shoe,1\nred shoes sale,3\nshoes red,2\nredshoes,7\nblue shoe,4\nblue shoes,5\n");
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    std::string negatives, preview;
  };
  // By phrases, red and shoes have 4 each, while shoe and blue have 2 and fall to the filter.
  // "redshoes" must appear in neither preview. With stems, shoe and shoes form one group of 2 + 4
  // = 6 phrases but are written as two negatives; exact match would block a line made up of that
  // word alone, and as there is none the preview holds just its header.
  const std::vector<Row> rows = {
      {"phrase match, groups filtered",
       {"--filter", "phrases >= 3", "--match", "phrase"},
       "\"red\"\r\n\"shoes\"\r\n",
       "negative,element,clicks\r\n"
       "red,\"red shoes,10\",10\r\nred,\"Red shoe,1\",1\r\nred,\"red shoes sale,3\",3\r\nred,\"shoes red,2\",2\r\n"
       "shoes,\"red shoes,10\",10\r\nshoes,\"red shoes sale,3\",3\r\nshoes,\"shoes red,2\",2\r\n"
       "shoes,\"blue shoes,5\",5\r\n"},
      {"stems: shoe and shoes are two negatives; exact match",
       {"--stems", "english", "--filter", "phrases >= 6", "--match", "exact"},
       "[shoe]\r\n[shoes]\r\n",
       "negative,element,clicks\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"group", dir / "in.csv", "--csv", "--min", "2", "--metric", "clicks=2",
                                     "--negatives", dir / "neg.txt", "--negatives-preview", dir / "p.csv"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const Result r = RunCli(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "neg.txt"), row.negatives);
    EXPECT_EQ(ReadBytes(dir / "p.csv"), row.preview);
  }
}

// Checks the split at 5000 negatives a file, with the rest going to a second file whose name has
// "-2" before the extension.
TEST(NegativesCliTest, PastTheLimitGoOnInNumberedFiles) {
  TempDir dir;
  std::string list;
  // Each numbered word stands on two lines, giving 5003 groups of exactly 2 phrases. "common" and
  // "other" have 5003 phrases each, and the filter "phrases = 2" keeps them out of the count.
  for (int i = 0; i < 5003; ++i) list += "w" + std::to_string(i) + " common\nw" + std::to_string(i) + " other\n";
  WriteBytes(dir / "in.txt", list);
  const Result r = RunCli(dir, {"group", dir / "in.txt", "--min", "2", "--filter", "phrases = 2", "--negatives",
                                dir / "neg.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = ReadBytes(dir / "neg.txt"), second = ReadBytes(dir / "neg-2.txt");
  // Every written line ends in a line feed, the last one included, so counting those counts the
  // negatives: 5000 here and the remaining 3 in the second file.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 5000);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 3);
}

}  // namespace
}  // namespace tv
