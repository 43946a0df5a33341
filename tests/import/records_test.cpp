// Reading keyword tables into records: what is found from the bytes, what
// is skipped, how phrases sit in the records' lines, and the limits.
#include "import/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/store.h"
#include "platform/errors.h"
#include "testutil.h"

namespace tv {
namespace {

using test::TempDir;
using test::WriteBytes;

// The phrases of `r`, in order.
std::vector<std::string> Phrases(const ImportedRecords& r) {
  std::vector<std::string> out;
  for (size_t k = 0; k < r.lines.lines.size(); ++k) {
    // The arrays are parallel by k, and phrase_start counts from the start of the record's own
    // line. The phrase is a slice of that line with no terminator of its own, so its length has to
    // be passed.
    out.emplace_back(r.lines.lines[k].data() + r.phrase_start[k], r.phrase_length[k]);
  }
  return out;
}

std::vector<std::string> Lines(const ImportedRecords& r) {
  return std::vector<std::string>(r.lines.lines.begin(), r.lines.lines.end());
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Writes each 16-bit unit as two bytes, low byte first when `little`: U+00E9 gives E9 00, or 00 E9
// otherwise. A character above U+FFFF is already two units in `text`, so its surrogates go out in
// order, each swapped by itself.
std::string Utf16(const std::u16string& text, bool little, bool bom) {
  std::string out;
  const auto put = [&](char16_t c) {
    out += static_cast<char>(little ? c & 0xFF : c >> 8);
    out += static_cast<char>(little ? c >> 8 : c & 0xFF);
  };
  // The mark goes through `put` too, so it comes out as FF FE or FE FF to match the text.
  if (bom) put(0xFEFF);
  for (const char16_t c : text) put(c);
  return out;
}

TEST(RecordsTest, ReadsWhatTheBytesSay) {
  struct Row {
    const char* name;
    std::string bytes;
    ImportSettings settings;
    std::string encoding;
    // 0 stands for a file of one column, where no delimiter is found.
    char delimiter;
    // Both count from 1; a header_row of 0 means that the file has none.
    int header_row, phrase_column;
    std::vector<std::string> phrases;
    size_t replaced = 0;
  };
  // U+1F600 is a surrogate pair here and four bytes in UTF-8, so a reader that converted unit by
  // unit would fail these rows.
  const std::u16string table = u"Keyword\tVolume\r\ncaf\u00E9 au lait\t10\r\n\U0001F600 smile\t2\r\n";
  // Inputs with NULs need an explicit length. The UTF-32LE mark FF FE 00 00 begins with the
  // UTF-16LE one, so the longer mark has to win. In the quoted row, CR and LF each become a space,
  // hence the two spaces in "two  lines".
  const std::vector<Row> rows = {
      {"UTF-16LE with BOM", Utf16(table, true, true), {}, "UTF-16LE", '\t', 1, 1,
       {"caf\xC3\xA9 au lait", "\xF0\x9F\x98\x80 smile"}},
      {"UTF-16BE with BOM", Utf16(table, false, true), {}, "UTF-16BE", '\t', 1, 1,
       {"caf\xC3\xA9 au lait", "\xF0\x9F\x98\x80 smile"}},
      {"UTF-16LE by its NULs", Utf16(table, true, false), {}, "UTF-16LE", '\t', 1, 1,
       {"caf\xC3\xA9 au lait", "\xF0\x9F\x98\x80 smile"}},
      {"UTF-32LE with BOM", std::string("\xFF\xFE\0\0k\0\0\0\n\0\0\0a\0\0\0", 16), {}, "UTF-32LE", 0, 0, 1,
       {"k", "a"}},
      {"UTF-8 BOM is no text", "\xEF\xBB\xBFKeyword;Volume\nx y;1\n", {}, "UTF-8", ';', 1, 1, {"x y"}},
      {"malformed UTF-8 becomes U+FFFD, counted", "a\xFF b\n\xC3\n", {.encoding = "UTF-8"}, "UTF-8", 0, 0, 1,
       {"a\xEF\xBF\xBD b", "\xEF\xBF\xBD"}, 2},
      {"UTF-8 with a stray byte", Repeat("\xC3\xA9", 17) + "\n\xFF\n", {}, "UTF-8", 0, 0, 1,
       {Repeat("\xC3\xA9", 17), "\xEF\xBF\xBD"}, 1},
      {"code page named", "Keyword\n\xE9t\xE9\n", {.encoding = "windows-1252"}, "windows-1252", 0, 1, 1, {"\xC3\xA9t\xC3\xA9"}},
      {"no header: column 1 of every record", "a b,1\nc d,2\n", {}, "UTF-8", ',', 0, 1, {"a b", "c d"}},
      {"phrase column by a known name", "Database,Search Term,Volume\nus,x,1\nus,y,2\n", {}, "UTF-8", ',', 1, 2,
       {"x", "y"}},
      {"phrase column by number", "a,b\nc,d\n", {.phrase_column = "2"}, "UTF-8", ',', 0, 2, {"b", "d"}},
      {"header row given", "t\nName,Text\n1,x\n", {.delimiter = ',', .header_row = 2, .phrase_column = "Text"}, "UTF-8", ',', 2, 2, {"x"}},
      {"pipes", "Keyword|Volume\nx|1\ny|2\n", {}, "UTF-8", '|', 1, 1, {"x", "y"}},
      {"quoted cells: delimiters, doubled quotes, line breaks read as spaces",
       "Keyword,Volume\n\"a, b\",1\n\"say \"\"hi\"\"\",2\n\"two\r\nlines\",3\n", {}, "UTF-8", ',', 1, 1,
       {"a, b", "say \"hi\"", "two  lines"}},
      {"a quote inside a plain cell is a byte", "Keyword,Volume\n5\" screen,1\n", {}, "UTF-8", ',', 1, 1,
       {"5\" screen"}},
      {"blank lines are no records", "Keyword\n\n\r\nx\n\n", {}, "UTF-8", 0, 1, 1, {"x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // The name has no extension, so the format can only come from the bytes or the settings.
    WriteBytes(dir / "in", row.bytes);
    const ImportedRecords r = ImportRecords(dir / "in", row.settings, 100);
    EXPECT_EQ(r.report.encoding, row.encoding);
    EXPECT_EQ(r.report.delimiter, row.delimiter);
    EXPECT_EQ(r.report.header_row, row.header_row);
    EXPECT_EQ(r.report.phrase_column, row.phrase_column);
    EXPECT_EQ(Phrases(r), row.phrases);
    EXPECT_EQ(r.report.replaced, row.replaced);
    // Neither the header nor blank lines count as records.
    EXPECT_EQ(r.report.records, row.phrases.size());
  }
}

TEST(RecordsTest, SkipsWhatIsNoPhrase) {
  // Twelve records, each accounted for once below: 2 preamble, 1 header, 3 kept, 2 empty, 2 totals
  // and 2 footer.
  const std::string file =
      "Report title\n"
      "\"Jan 1, 2026 - Jan 31, 2026\"\n"
      "Search term,Clicks,Cost\n"
      "a b,1,2\n"
      ",3,4\n"            // empty phrase cell
      "   ,3,4\n"         // blank phrase cell
      "c d\n"             // short, but a full record follows: data
      "e f,5,6\n"
      "TOTAL: all,9,9\n"  // totals
      "Total: other,1,1\n"
      "(c) 2026 Tools\n"  // footer
      ",\n";
  TempDir dir;
  WriteBytes(dir / "in.csv", file);
  const ImportedRecords r = ImportRecords(dir / "in.csv", {}, 100);
  EXPECT_EQ(Phrases(r), (std::vector<std::string>{"a b", "c d", "e f"}));
  EXPECT_EQ(Lines(r), (std::vector<std::string>{"a b,1,2", "c d", "e f,5,6"}));
  EXPECT_EQ(r.report.header, (std::vector<std::string>{"Search term", "Clicks", "Cost"}));
  EXPECT_EQ(r.report.skipped_preamble, 2u);
  EXPECT_EQ(r.report.skipped_empty, 2u);
  EXPECT_EQ(r.report.skipped_total, 2u);
  // The closing "," counts here and not as empty: it has fewer cells than the header and no full
  // record follows it, unlike "c d".
  EXPECT_EQ(r.report.skipped_footer, 2u);
  // Names match without regard to case or outer spaces, a number is taken as the column itself,
  // and 0 means not found.
  EXPECT_EQ(FindColumn(r.report, " COST "), 3);
  EXPECT_EQ(FindColumn(r.report, "2"), 2);
  EXPECT_EQ(FindColumn(r.report, "Impressions"), 0);
}

// Records cut by the reader's blocks, many of them, read as one text.
TEST(RecordsTest, BigFilesReadAcrossBlocks) {
  std::string file = "Keyword\tNotes\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 300000; ++i) {
    // The running number makes each phrase unique, so a lost, doubled or misplaced record shows.
    const std::string phrase = "w" + std::to_string(i % 1000) + " v" + std::to_string(i);
    expected.push_back(phrase);
    // Every seventh record holds a line break inside quotes, so the quote state has to survive
    // from one block to the next.
    file += i % 7 == 0 ? "\"" + phrase + "\"\t\"a\nb\"\n" : phrase + "\tplain\n";
  }
  TempDir dir;
  WriteBytes(dir / "big.tsv", file);
  const ImportedRecords r = ImportRecords(dir / "big.tsv", {}, SIZE_MAX);
  EXPECT_EQ(Phrases(r), expected);
  const ImportedRecords few = ImportRecords(dir / "big.tsv", {}, 1000);
  // Passing the limit is reported by this flag, not thrown as an Error.
  EXPECT_TRUE(few.too_many);
}

TEST(RecordsTest, FaultsNameTheFile) {
  struct Row {
    const char* name;
    std::string bytes;
    ImportSettings settings;
    const char* error;
  };
  // Record numbers count from 1, so the quote opened after "a" is in record 2. The oversized cell
  // is never closed either, but the size limit must stop it before the end of the file is reached.
  const std::vector<Row> rows = {
      {"unknown encoding", "x\n", {.encoding = "no-such"}, "Unknown encoding 'no-such'"},
      {"open quote", "a\n\"b\n", {}, "A quoted cell is not closed at the end of the file (record 2)"},
      {"cell over 64 MiB", "a\n\"" + std::string((size_t{64} << 20) + 10, 'x'), {},
       "A cell of more than 64 MiB at record 2"},
      {"header past the end", "a\nb\n", {.header_row = 3}, "The file has 2 records; there is no header row 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "in", row.bytes);
    try {
      ImportRecords(dir / "in", row.settings, 100);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), row.error);
      // The path travels beside the message, which doesn't contain it.
      EXPECT_EQ(e.path(), dir / "in");
    }
  }
}

TEST(RecordsTest, NeedsImportOnlyForWhatIsNoTextList) {
  EXPECT_TRUE(NeedsImport("\xFF\xFEK\0"));
  // Without a mark, the NUL in every second byte gives UTF-16 away; 16 bytes are enough for that,
  // the 8 below are not.
  EXPECT_TRUE(NeedsImport(std::string("K\0e\0y\0w\0o\0r\0d\0\n\0", 16)));
  EXPECT_FALSE(NeedsImport(std::string("K\0e\0y\0\n\0", 8)));  // too short to tell
  // These four bytes open a zip archive, which is what an .xlsx file is.
  EXPECT_TRUE(NeedsImport("PK\3\4rest"));
  EXPECT_FALSE(NeedsImport("\xEF\xBB\xBFKeyword,Volume\n"));
  EXPECT_FALSE(NeedsImport("plain words\nmore words\n"));
  EXPECT_FALSE(NeedsImport("caf\xE9 8-bit\n"));
}

// A UTF-8 byte-order mark is no part of the first phrase of a text list.
TEST(RecordsTest, PlainListsDropTheByteOrderMark) {
  TempDir dir;
  WriteBytes(dir / "list.txt", "\xEF\xBB\xBFhotel paris\nhotel rome\n");
  TPhraseStore store;
  Start(store, dir / "list.txt", TReadMode::rmText, "2");
  // A mark left on the first line would make its first word differ from "hotel", and the two lines
  // would not share one group.
  ASSERT_EQ(store.GroupCount(), 1);
  EXPECT_EQ(store.GroupName(1), "hotel");
  EXPECT_EQ(store.Line(1), "hotel paris");
  EXPECT_EQ(store.Imported(), nullptr);
}

}  // namespace
}  // namespace tv
