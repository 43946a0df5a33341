/*
 * Drives the phrase store through its stages: loading a file, splitting phrases into words,
 * sorting the words and building groups from runs of equal ones, then listing each group's
 * phrases. Start does these stages in one call, while some tests call LoadPhrases, SplitPhrases
 * and BuildGroups in that order to look at the store between them. Words, phrases and groups count
 * from 1, but the elements of a listing and the line numbers given by RunLines count from 0. One
 * store serves several loads within a test, so many checks are about what an earlier load or a
 * failed one leaves behind.
 */
#include "engine/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "order/nocase.h"
#include "platform/errors.h"
#include "testutil.h"

namespace tv {
namespace {

using namespace std::string_literals;
using test::ErrorOf;
using test::TempDir;
using test::WriteBytes;
using Strings = std::vector<std::string>;

// Gives the words in the store's present order: file order after SplitPhrases, sorted order once
// BuildGroups has run, even if that call then failed on its count.
Strings WordsOf(const TPhraseStore& s) {
  Strings out;
  for (int i = 1; i <= s.WordCount(); ++i) out.emplace_back(s.Word(i));
  return out;
}

// PhraseCount takes in inserted phrases too, so they would follow the loaded ones here.
Strings PhrasesOf(const TPhraseStore& s) {
  Strings out;
  for (int k = 1; k <= s.PhraseCount(); ++k) out.emplace_back(s.Phrase(k));
  return out;
}

Strings GroupsOf(const TPhraseStore& s) {
  Strings out;
  for (int g = 1; g <= s.GroupCount(); ++g) out.emplace_back(s.GroupName(g));
  return out;
}

// Copies the listing into strings for comparison. In rmCsv an element is the whole line, in rmText
// only its phrase; with_inserted = false leaves just the entries of the group's run.
Strings Elements(const TPhraseStore& s, int g, TReadMode mode, bool with_inserted = true) {
  const GroupElements list = ListGroupElements(s, g, mode, with_inserted);
  Strings out;
  for (int r = 0; r < list.size(); ++r) out.emplace_back(list[r]);
  return out;
}

// The test library makes a new fixture for each test, so nothing passes from one test to the next,
// but repeated Start calls within a test reuse the same store_ and overwrite the same file.
class StoreTest : public ::testing::Test {
 protected:
  // Runs Start on `bytes`.
  void Start(const std::string& bytes, const std::string& count, TReadMode mode = TReadMode::rmText) {
    WriteBytes(path_, bytes);
    tv::Start(store_, path_, mode, count);
  }

  void CheckWordsFindTheirPhrases(bool packed, int lines);

  TempDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  std::string path_ = dir_ / "phrases.txt";
  TPhraseStore store_;
};

// Start as a whole: what the file and the count give, or the failure's
// message and whether the store changed (a changed store has no groups).
TEST_F(StoreTest, StartCases) {
  const struct {
    const char* name;
    std::string bytes;  // "" with `missing`: no file at all
    const char* count;
    TReadMode mode;
    Strings groups;
    const char* message;
    bool changed;
  } kCases[] = {
      {"text", "red shoes\nRed hat\nblue\n", "2", TReadMode::rmText, {"Red"}, "", true},
      {"csv", "red shoes,1\nred hat,2\nred,x y\n", "3", TReadMode::rmCsv, {"red"}, "", true},
      {"csv phrase is the first field", "a,b\nb,a\n", "2", TReadMode::rmCsv, {}, "", true},
      {"a byte-order mark is no part of the text", "\xEF\xBB\xBFred shoes\nred hat\n", "2", TReadMode::rmText,
       {"red"}, "", true},
      {"nor of the first csv field", "\xEF\xBB\xBFred,1\nred,2\n", "2", TReadMode::rmCsv, {"red"}, "", true},
      {"no file", "", "2", TReadMode::rmText, {"a"}, "File not found", false},
      {"count not a number", "a a\n", "two", TReadMode::rmText, {}, "'two' is not a valid integer value",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // It leaves one group, "a". A case that must not touch the store expects to see that group
    // still there, and a case that changes the store must not show it.
    Start("a a\n", "2");  // the groups of an earlier Start
    const std::string path = c.changed ? path_ : dir_ / "missing.txt";
    WriteBytes(path_, c.bytes);
    // Set to the opposite of the expected value, so the check fails unless Start writes the flag,
    // on success and on failure alike.
    bool changed = !c.changed;
    EXPECT_EQ(ErrorOf([&] { tv::Start(store_, path, c.mode, c.count, &changed); }), c.message);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(GroupsOf(store_), c.groups);
    if (*c.message == '\0') { EXPECT_EQ(store_.ShownPhraseCount(), store_.PhraseCount()); }
  }
}

// Each word knows its phrase and its text again after the sort, over many
// blocks of places, with phrases of no words between and phrases longer
// than a block: every (word, phrase) pair of the file comes out once, and
// a group's elements are the phrases of its run. Both with packed lines
// (places are offsets) and with lines as views (places are indexes, as for
// files of 4 GiB or more).
TEST_F(StoreTest, WordsFindTheirPhrasesAgain) {
  for (const bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "packed lines" : "lines as views");
    // Has to be set before the check calls Start, since the loaded lines are held in the chosen
    // form.
    store_.PackLinesForTesting(packed);
    CheckWordsFindTheirPhrases(packed, 3000);
  }
  // Enough lines for the places to be ranked on several cores.
  store_.PackLinesForTesting(true);
  CheckWordsFindTheirPhrases(true, 70000);
}

// Builds a file of `lines` lines from a fixed seed, noting each word with its line, and compares
// that record with what the store says after its sort. Then it checks each group's listing, its
// distinct lines and its words' lines against WordPhrase.
void StoreTest::CheckWordsFindTheirPhrases(bool packed, int lines) {
  const Strings vocabulary = {"red", "Red", "RED", "blue", "green", "x"};
  std::string bytes;
  std::vector<std::pair<std::string, int>> want;  // (word, phrase)
  unsigned seed = 1;
  for (int k = 1; k <= lines; ++k) {
    // The arithmetic is unsigned, so it wraps around by definition and gives the same file on each
    // run.
    seed = seed * 1103515245 + 12345;
    // Some runs of one-word lines: many lines start in 256 bytes.
    const int words = k % 7 == 0 ? 0 : k % 500 == 1 ? 700 : k % 1000 < 60 ? 1 : static_cast<int>(seed >> 16) % 6 + 1;
    std::string line = k % 7 == 0 && k % 2 ? "   " : "";
    for (int w = 0; w < words; ++w) {
      seed = seed * 1103515245 + 12345;
      const std::string& word = vocabulary[(seed >> 16) % vocabulary.size()];
      line += (w > 0 ? " " : "") + word + (seed % 3 == 0 ? "  " : "");
      want.emplace_back(word, k);
    }
    if (k % 401 == 0) {  // a word of lines far apart
      line += " rare";
      want.emplace_back("rare", k);
    }
    bytes += line + "\n";
  }
  // A count of 1 keeps every run as a group, so the loops below reach every word.
  Start(bytes, "1");
  std::vector<std::pair<std::string, int>> got;
  for (int i = 1; i <= store_.WordCount(); ++i) got.emplace_back(store_.Word(i), store_.WordPhrase(i));
  // Both lists are put in plain byte order, because the store's own sort takes "red", "Red" and
  // "RED" as equal and their order among themselves is not at issue here.
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_TRUE(got == want);
  for (int g = 1; g <= store_.GroupCount(); ++g) {
    const GroupElements list = ListGroupElements(store_, g, TReadMode::rmText, false);
    for (int r = 0; r < list.size(); ++r) {
      // r counts from 0 within the run, so adding it to the run's start gives the word's own
      // number.
      const int phrase = store_.WordPhrase(store_.GroupStart(g) + r);
      ASSERT_EQ(list.PhraseOf(r), phrase);
      ASSERT_EQ(list[r], store_.Phrase(phrase));
    }
  }
  // A run's distinct lines, and each word's line, by the search and by the
  // ranks (lines of up to 700 words cross many records of places).
  const PlaceRanks ranks = store_.RankPlaces();
  // Ranks exist only for packed lines. With lines as views the object is empty, and RunLines must
  // still give the right lines when handed it.
  EXPECT_EQ(ranks.empty(), !packed);
  for (int g = 1; g <= store_.GroupCount(); ++g) {
    const int run = store_.GroupRunLength(g);
    std::vector<uint32_t> want_lines;
    // RunLines numbers lines from 0 and WordPhrase from 1, hence the - 1. A word standing three
    // times in a line gives three equal entries here, which unique reduces to one.
    for (int r = 0; r < run; ++r) want_lines.push_back(static_cast<uint32_t>(store_.WordPhrase(store_.GroupStart(g) + r) - 1));
    std::sort(want_lines.begin(), want_lines.end());
    want_lines.erase(std::unique(want_lines.begin(), want_lines.end()), want_lines.end());
    // The null pointer asks for the search without ranks. The cast gives both entries one type,
    // which the braced list needs.
    for (const PlaceRanks* with : {static_cast<const PlaceRanks*>(nullptr), &ranks}) {
      // A run cannot have more distinct lines than words, so its length is room enough for both
      // buffers.
      std::vector<uint32_t> lines(static_cast<size_t>(run)), scratch(static_cast<size_t>(run));
      // Sized at one bit for each line, and the summary below at one bit for each 64 lines: 3000
      // lines take 3000 / 64 + 1 = 47 words here and a single word there.
      std::vector<uint64_t> seen(static_cast<size_t>(store_.PhraseCount()) / 64 + 1, 0);
      std::vector<uint64_t> summary(static_cast<size_t>(store_.PhraseCount()) / 4096 + 1, 0);
      // RunLines returns how many distinct lines it wrote, and the resize cuts off the unused
      // tail.
      lines.resize(static_cast<size_t>(store_.RunLines(store_.GroupStart(g), run, lines.data(), scratch.data(),
                                                       seen.data(), summary.data(), with)));
      // The marks must be all zero again after each call, so that a caller can use the same arrays
      // for the next group without clearing them.
      ASSERT_EQ(seen, std::vector<uint64_t>(seen.size(), 0)) << "marks left";
      ASSERT_EQ(summary, std::vector<uint64_t>(summary.size(), 0)) << "summary marks left";
      ASSERT_EQ(lines, want_lines) << store_.GroupName(g) << (with != nullptr ? " by the ranks" : " by the search");
    }
    // WordPhrases gives one entry for each word, repeats included, so both results have the length
    // of the run.
    if (!ranks.empty()) {  // each word's line, in run order
      std::vector<int32_t> searched(static_cast<size_t>(run)), ranked(static_cast<size_t>(run));
      store_.WordPhrases(store_.GroupStart(g), run, searched.data());
      store_.WordPhrases(store_.GroupStart(g), run, ranked.data(), &ranks);
      ASSERT_EQ(ranked, searched) << store_.GroupName(g);
    }
  }
}

// A run's lines few and far apart in a long file are sorted rather than
// read off the marks; both ways give them ascending, and clear the marks.
TEST_F(StoreTest, RunLinesOfLinesFarApart) {
  constexpr int kLines = 700000;
  std::string bytes;
  std::vector<std::vector<uint32_t>> want(3);  // far, near, x
  for (int k = 0; k < kLines; ++k) {
    // The far lines are 5 and 699998. Neither leaves 7 when divided by 3000, so no line is both
    // far and near.
    const bool far = k == 5 || k == kLines - 2, near = k % 3000 == 7;
    // "far" stands twice in its lines, so its run of 4 words must come down to 2 lines, while "x"
    // covers every line of the file.
    bytes += far ? "far x far\n" : near ? "near x\n" : "x\n";
    if (far) want[0].push_back(static_cast<uint32_t>(k));
    if (near) want[1].push_back(static_cast<uint32_t>(k));
    want[2].push_back(static_cast<uint32_t>(k));
  }
  Start(bytes, "2");
  // The order of the groups matters: want is indexed by group number - 1 below.
  ASSERT_EQ(GroupsOf(store_), (Strings{"far", "near", "x"}));
  const PlaceRanks ranks = store_.RankPlaces();
  // Shared by all three groups, unlike in the check above, so a mark left by one group would spoil
  // the next one's lines.
  std::vector<uint64_t> seen(static_cast<size_t>(store_.PhraseCount()) / 64 + 1, 0);
  std::vector<uint64_t> summary(static_cast<size_t>(store_.PhraseCount()) / 4096 + 1, 0);
  for (int g = 1; g <= store_.GroupCount(); ++g) {
    const int run = store_.GroupRunLength(g);
    std::vector<uint32_t> lines(static_cast<size_t>(run)), scratch(static_cast<size_t>(run));
    lines.resize(static_cast<size_t>(store_.RunLines(store_.GroupStart(g), run, lines.data(), scratch.data(),
                                                     seen.data(), summary.data(), &ranks)));
    EXPECT_EQ(lines, want[static_cast<size_t>(g - 1)]) << store_.GroupName(g);
    ASSERT_EQ(seen, std::vector<uint64_t>(seen.size(), 0)) << "marks left";
    ASSERT_EQ(summary, std::vector<uint64_t>(summary.size(), 0)) << "summary marks left";
  }
}

TEST_F(StoreTest, LoadingInBothReadModes) {
  const std::string file = "red shoes,12,0.5\r\nred shoes\n,red\na,b c\n\n   \n";
  WriteBytes(path_, file);
  LoadPhrases(store_, path_, TReadMode::rmCsv);
  // In csv mode the phrase is what stands before the first comma. A line without a comma, such as
  // the second, therefore has an empty phrase, though Line still gives its full text.
  EXPECT_EQ(PhrasesOf(store_), (Strings{"red shoes", "", "", "a", "", ""}));
  EXPECT_EQ(store_.Line(1), "red shoes,12,0.5");
  EXPECT_EQ(store_.Line(2), "red shoes");
  SplitPhrases(store_, {});
  // Words come from the phrase, not from the whole line, so "red shoes" without a comma adds none.
  EXPECT_EQ(WordsOf(store_), (Strings{"red", "shoes", "a"}));

  LoadPhrases(store_, path_, TReadMode::rmText);
  // The second load replaces the first entirely. In text mode a comma is an ordinary character,
  // and the "\r" before a line feed belongs to the line break.
  EXPECT_EQ(PhrasesOf(store_), (Strings{"red shoes,12,0.5", "red shoes", ",red", "a,b c", "", "   "}));
  SplitPhrases(store_, {});
  EXPECT_EQ(WordsOf(store_), (Strings{"red", "shoes,12,0.5", "red", "shoes", ",red", "a,b", "c"}));
}

// The space is the one separator. The case with byte 0 needs the s suffix, as a plain literal
// would be cut at that byte when turned into a string.
TEST_F(StoreTest, SplittingAtSpacesOnly) {
  const struct {
    const char* name;
    std::string line;
    Strings words;
  } kCases[] = {
      {"repeated spaces", "  big   red  big ", {"big", "red", "big"}},
      {"tab belongs to a word", "a\tb c", {"a\tb", "c"}},
      {"only spaces", "    ", {}},
      {"empty", "", {}},
      {"byte 0 kept", "a\0b c"s, {"a\0b"s, "c"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, c.line + "\n");
    LoadPhrases(store_, path_, TReadMode::rmText);
    SplitPhrases(store_, {});
    EXPECT_EQ(WordsOf(store_), c.words);
    for (int i = 1; i <= store_.WordCount(); ++i) EXPECT_EQ(store_.WordPhrase(i), 1);
  }
}

// A closing line break ends the last phrase and does not open another, empty one.
TEST_F(StoreTest, LineBreaksGiveTheSamePhrase) {
  for (const std::string bytes : {"red shoes\r\n", "red shoes\n", "red shoes"}) {
    WriteBytes(path_, bytes);
    LoadPhrases(store_, path_, TReadMode::rmText);
    EXPECT_EQ(PhrasesOf(store_), Strings{"red shoes"});
  }
}

// The words sort to a a a b b c, so the runs start at 1, 4 and 6 with lengths 3, 2 and 1. A count
// keeps the runs at least that long: 2 keeps a and b, 4 keeps none, and 0 or -5 acts like 1.
TEST_F(StoreTest, GroupsByCount) {
  const struct {
    const char* count;
    Strings groups;
    std::vector<int> starts, lengths;
  } kCases[] = {
      {"2", {"a", "b"}, {1, 4}, {3, 2}},
      {"1", {"a", "b", "c"}, {1, 4, 6}, {3, 2, 1}},
      {"0", {"a", "b", "c"}, {1, 4, 6}, {3, 2, 1}},
      {"-5", {"a", "b", "c"}, {1, 4, 6}, {3, 2, 1}},
      {"3", {"a"}, {1}, {3}},
      {"4", {}, {}, {}},
      {" $2", {"a", "b"}, {1, 4}, {3, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    Start("a\nb\na\nc\na\nb\n", c.count);
    EXPECT_EQ(GroupsOf(store_), c.groups);
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      EXPECT_EQ(store_.GroupStart(g), c.starts[g - 1]);
      EXPECT_EQ(store_.GroupRunLength(g), c.lengths[g - 1]);
    }
  }
}

TEST_F(StoreTest, GroupingEdgeCases) {
  Start("big red big\n", "2");
  EXPECT_EQ(GroupsOf(store_), Strings{"big"});
  // A phrase is listed once for each time it holds the word, so this one comes twice.
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText), (Strings{"big red big", "big red big"}));

  Start("Red shoes\nred hat\n", "2");
  ASSERT_EQ(store_.GroupCount(), 1);
  // The words differ in case but form one group, so its name is compared without regard to case.
  EXPECT_EQ(NoCaseCompare(store_.GroupName(1), "red"), 0);

  for (const std::string empty : {"", "   \n\n"}) {
    for (const char* count : {"-1", "0", "1", "5"}) {
      Start(empty, count);
      EXPECT_EQ(store_.GroupCount(), 0);
    }
  }
  // The first word opens a run even when it compares equal to the empty text.
  Start("\0x \0y\n"s, "2");
  // Both words begin with byte 0 and must fall into the same run, or no run would reach the count
  // of 2.
  EXPECT_EQ(store_.GroupCount(), 1);
}

TEST_F(StoreTest, CountIsParsedAfterTheSort) {
  // Leaves two groups behind, so that the zero below shows they are gone.
  Start("b a\n", "1");
  ASSERT_EQ(store_.GroupCount(), 2);
  WriteBytes(path_, "d c b\n");
  LoadPhrases(store_, path_, TReadMode::rmText);
  SplitPhrases(store_, {});
  // A space after the number is refused, although one before it is accepted, as " $2" in
  // GroupsByCount shows.
  for (const char* bad : {"", "x", "2 "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ErrorOf([&] { BuildGroups(store_, bad); }),
              "'" + std::string(bad) + "' is not a valid integer value");
    // The words are already in sorted order although the count was refused. They stay usable, so
    // the next bad count is tried on the same store.
    EXPECT_EQ(WordsOf(store_), (Strings{"b", "c", "d"}));
    EXPECT_EQ(store_.GroupCount(), 0);
  }
  // With no words at all the count is still parsed.
  Start("", "1");
  EXPECT_NE(ErrorOf([&] { BuildGroups(store_, "one"); }), "");
}

TEST_F(StoreTest, ListingWithInsertedPhrases) {
  Start("red shoes,1\nbig red,2\nblue,3\nred red,4\n", "2", TReadMode::rmCsv);
  ASSERT_EQ(GroupsOf(store_), Strings{"red"});
  // Equal words come in the order the sort leaves them, not in file order.
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmCsv),
            (Strings{"red red,4", "red red,4", "red shoes,1", "big red,2"}));
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText),  // the mode at the moment of listing
            (Strings{"red red", "red red", "red shoes", "big red"}));

  InsertPhrase(store_, "bored stiff");
  InsertPhrase(store_, "Red shoes");
  InsertPhrase(store_, "");
  InsertPhrase(store_, "red");
  EXPECT_EQ(store_.PhraseCount(), 8);
  // An inserted phrase is listed where its text contains the group's name, even inside a word:
  // "bored stiff" holds "red". "Red shoes" differs in case and stays out, as does the empty
  // phrase, though both count towards the 8 above. Inserted phrases follow the loaded ones in the
  // order of insertion.
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmCsv),
            (Strings{"red red,4", "red red,4", "red shoes,1", "big red,2", "bored stiff", "red"}));
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmCsv, false).size(), 4u);

  // A new Start forgets the inserted phrases.
  Start("a\na\n", "2");
  EXPECT_EQ(store_.PhraseCount(), 2);
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText), (Strings{"a", "a"}));
}

// "abcd" holds both "ab" and "cd" without either being a word of its own, so both groups list it,
// while "x" keeps its two loaded lines.
TEST_F(StoreTest, InsertedPhraseListedUnderEveryGroupItNames) {
  Start("ab x\nab y\ncd x\ncd y\n", "2");
  ASSERT_EQ(GroupsOf(store_), (Strings{"ab", "cd", "x", "y"}));
  InsertPhrase(store_, "abcd");
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText).back(), "abcd");
  EXPECT_EQ(Elements(store_, 2, TReadMode::rmText).back(), "abcd");
  EXPECT_EQ(Elements(store_, 3, TReadMode::rmText).size(), 2u);
}

TEST_F(StoreTest, ShorterSecondStartListsNothingOld) {
  Start("w w w w\nw\n", "1");
  // Five entries are in the run now, so any left over from this Start would show up after the next
  // one, which has a single word.
  ASSERT_EQ(store_.GroupRunLength(1), 5);
  Start("w\n", "1");
  EXPECT_EQ(store_.WordCount(), 1);
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText), Strings{"w"});
}

TEST_F(StoreTest, FailedOpenLeavesTheStore) {
  Start("a a\n", "2");
  // A missing file is noticed before anything is cleared, so the earlier groups can still be
  // listed.
  EXPECT_EQ(ErrorOf([&] { LoadPhrases(store_, dir_ / "missing.txt", TReadMode::rmText); }),
            "File not found");
  EXPECT_EQ(store_.GroupCount(), 1);
  EXPECT_EQ(Elements(store_, 1, TReadMode::rmText), (Strings{"a a", "a a"}));
  // The empty path fails at the first read, after the store was emptied.
  EXPECT_EQ(ErrorOf([&] { LoadPhrases(store_, "", TReadMode::rmText); }), "File not found");
  EXPECT_EQ(store_.PhraseCount(), 0);
  EXPECT_EQ(store_.GroupCount(), 0);
}

TEST_F(StoreTest, CapacitiesAreLimits) {
  std::string lines;
  // The loops here run up to and including the limit, which makes one item too many.
  for (int k = 0; k <= kMaxPhrases; ++k) lines += "a\n";
  WriteBytes(path_, lines);
  EXPECT_EQ(ErrorOf([&] { LoadPhrases(store_, path_, TReadMode::rmText); }),
            "Too many phrases: the limit is 3500000");
  EXPECT_EQ(store_.PhraseCount(), 0);

  std::string words;
  for (int i = 0; i <= kMaxWords; ++i) words += "w ";
  WriteBytes(path_, words);
  // Loading succeeds because all the words stand in one line; the limit on words is met only in
  // SplitPhrases, which then leaves none.
  LoadPhrases(store_, path_, TReadMode::rmText);
  EXPECT_EQ(ErrorOf([&] { SplitPhrases(store_, {}); }), "Too many words: the limit is 15000000");
  EXPECT_EQ(store_.WordCount(), 0);

  std::string distinct;
  for (int g = 0; g <= kMaxGroups; ++g) distinct += "w" + std::to_string(g) + "\n";
  WriteBytes(path_, distinct);
  LoadPhrases(store_, path_, TReadMode::rmText);
  SplitPhrases(store_, {});
  EXPECT_EQ(ErrorOf([&] { BuildGroups(store_, "1"); }),
            "Too many groups: the limit is 100000; raise the number of repeated words");
  EXPECT_EQ(store_.GroupCount(), 0);
  // Runs without a reload on the same words after the failure. Every word occurs once, so no run
  // reaches 2, and the limit applies to the groups kept, not to the distinct words.
  BuildGroups(store_, "2");  // a higher count keeps none of them
  EXPECT_EQ(store_.GroupCount(), 0);

  Start("a\n", "1");
  // Starts at 1 because the loaded "a" already takes one place, so the loop fills the store
  // exactly. Empty phrases take up places like others.
  for (int k = 1; k < kMaxPhrases; ++k) InsertPhrase(store_, "");
  EXPECT_EQ(ErrorOf([&] { InsertPhrase(store_, "x"); }), "Too many phrases: the limit is 3500000");
  // The refused phrase must not be counted.
  EXPECT_EQ(store_.PhraseCount(), kMaxPhrases);
}

}  // namespace
}  // namespace tv
