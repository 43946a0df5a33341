/*
 * Checks how phrases are split into tokens, how tokens become keys, and how a store groups its
 * words under the grouping options. The tests before the fixture call the interner, scanners and
 * key functions directly on tables of written-out results, and run the words scan at each SIMD
 * level against a slower scan and a reference splitter. The tests on the fixture write a file,
 * start the store on it and compare words and groups with written-out lists, with the default path
 * or with the plain reference. One store is started many times within a test, so whatever must be
 * compared across two starts is copied out before the second. Groups and words are numbered from 1
 * in the store and from 0 in the reference.
 */
#include "engine/tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/internal/tokeninterners.h"
#include "engine/internal/tokenscan.h"
#include "engine/store.h"
#include "platform/errors.h"
#include "platform/lines.h"
#include "platform/simd.h"
#include "simdlevels.h"
#include "reference.h"
#include "testutil.h"

namespace tv {
namespace {

using namespace std::string_literals;
using test::ErrorOf;
using test::TempDir;
using test::WriteBytes;
using Strings = std::vector<std::string>;


// The options' interner: by bytes, or folding a to z only (never the
// bytes around the letters, those above 127 or byte 0), past the 16 bytes
// the slots hold too.
TEST(TokensTest, InternerClassesByBytesOrFoldedLetters) {
  const struct {
    const char* name;
    std::string a, b;
    // What must hold with folding on. With folding off the two ids must differ in every row, since
    // no row has a and b equal byte for byte.
    bool same_folded;
  } kCases[] = {
      {"case of letters", "Shoes", "sHOES", true},
      {"@ and `, [ and {", "a@[", "a`{", false},
      {"bytes above 127", "caf\xC3\xA9", "CAF\xC3\x89", false},
      {"case after byte 0", "ab\0cd"s, "AB\0CD"s, true},
      {"longer after byte 0", "ab\0c"s, "ab\0cd"s, false},
      {"case past 16 bytes", "0123456789abcdefGHIJ", "0123456789ABCDEFghij", true},
      {"a letter past 16 bytes", "0123456789abcdefGHIJ", "0123456789abcdefGHIK", false},
      {"@ past 16 bytes", "0123456789abcdef@", "0123456789abcdef`", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The interner reads 16 bytes past each string.
    const std::string bytes = c.a + std::string(16, '\0') + c.b + std::string(16, '\0');
    // Both views point into the one buffer, which has to outlive the interning. For "Shoes" and
    // "sHOES" the first takes bytes 0 to 4 and the second starts at 5 + 16 = 21, after the first
    // one's padding.
    const std::string_view s[2] = {std::string_view(bytes).substr(0, c.a.size()),
                                   std::string_view(bytes).substr(c.a.size() + 16, c.b.size())};
    for (const bool fold : {false, true}) {
      // A new interner for each setting, so that ids given without folding cannot carry over into
      // the folding run.
      ByteInterner interner(fold);
      uint32_t ids[2];
      interner.InternBatch(s, 2, ids);
      // The ids' own values are not fixed by the test; what counts is whether the two strings
      // share one.
      EXPECT_EQ(ids[0] == ids[1], fold && c.same_folded) << "fold " << fold;
    }
  }
}

// Under kWords a hyphen or apostrophe stays when it stands between two token characters, so "a--b"
// gives a and b, each hyphen having another beside it. kDictionary splits "e-commerce" at the
// hyphen but keeps "don't" whole, and kSpaces keeps even a tab inside a token.
TEST(TokensTest, PhraseTokens) {
  const struct {
    const char* name;
    TTokenRule rule;
    // Phrases with a byte 0 need the s suffix: made from a plain literal, the string would end
    // before that byte and the case would test nothing.
    std::string phrase;
    Strings tokens;
  } kCases[] = {
      {"punctuation splits", TTokenRule::kWords, "(Python, tips!)", {"Python", "tips"}},
      {"apostrophe and hyphen inside", TTokenRule::kWords, "don't e-commerce", {"don't", "e-commerce"}},
      {"joiners only between two", TTokenRule::kWords, "rock'n'roll -x- a--b 'q'",
       {"rock'n'roll", "x", "a", "b", "q"}},
      {"right single quotation mark", TTokenRule::kWords, "don\xE2\x80\x99t", {"don\xE2\x80\x99t"}},
      {"Cyrillic", TTokenRule::kWords, "Привет, мир!", {"Привет", "мир"}},
      {"marks and digits", TTokenRule::kWords, "e\xCC\x81t\xC3\xA9 42nd", {"e\xCC\x81t\xC3\xA9", "42nd"}},
      {"invalid bytes are letters", TTokenRule::kWords, "caf\xE9,bar \xFF\xFE", {"caf\xE9", "bar", "\xFF\xFE"}},
      {"byte 0 and underscore split", TTokenRule::kWords, "a\0b x_y"s, {"a", "b", "x", "y"}},
      {"no token", TTokenRule::kWords, " -' ,", {}},
      {"spaces only split at spaces", TTokenRule::kSpaces, " a\tb  c, ", {"a\tb", "c,"}},
      {"Chinese", TTokenRule::kDictionary, "东京酒店 便宜", {"东京", "酒店", "便宜"}},
      {"Chinese with a particle", TTokenRule::kDictionary, "东京的酒店", {"东京", "的", "酒店"}},
      {"Japanese kana and kanji", TTokenRule::kDictionary, "東京のホテルを予約する",
       {"東京", "の", "ホテル", "を", "予約", "する"}},
      {"Thai", TTokenRule::kDictionary, "สวัสดีครับ ราคาถูก", {"สวัสดี", "ครับ", "ราคา", "ถูก"}},
      {"mixed scripts", TTokenRule::kDictionary, "iPhone 15 手机壳", {"iPhone", "15", "手机", "壳"}},
      {"numbers", TTokenRule::kDictionary, "3.5 1,000 2024年 ١٢٣", {"3.5", "1,000", "2024", "年", "١٢٣"}},
      {"punctuation and spaces are no tokens", TTokenRule::kDictionary, "(Python, tips!) e-commerce don't",
       {"Python", "tips", "e", "commerce", "don't"}},
      {"invalid bytes are letters by dictionary", TTokenRule::kDictionary, "caf\xE9,bar \xFF\xFE\xE4\xB8东京",
       {"caf\xE9", "bar", "\xFF\xFE\xE4\xB8", "东京"}},
      {"byte 0 splits by dictionary", TTokenRule::kDictionary, "a\0b"s, {"a", "b"}},
      {"no token by dictionary", TTokenRule::kDictionary, " -' ,。", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Strings tokens;
    // Compares the tokens' text and order only. Their positions in the phrase are checked for the
    // words rule in CheckWordsAt.
    for (const std::string_view t : PhraseTokens(c.phrase, c.rule)) tokens.emplace_back(t);
    EXPECT_EQ(tokens, c.tokens);
  }
}

// The words rule's tokens at one level, against the transcription
// (reference.h) and, by position, against the scan a character at a time;
// their count, and each read again from its start.
// The phrase lies in a buffer as a loaded one does, `after` and then
// kTextPad zero bytes after it.
template <Simd kLevel>
void CheckWordsAt(const std::string& phrase, const std::string& after, const std::string& what) {
  SCOPED_TRACE(std::string(SimdName(kLevel)) + ": " + what);
  // The phrase is set 4 bytes into the buffer, between other text. The expected tokens come from
  // the phrase alone, so a scan that lets bytes before p or from p + n on change a token shows up
  // as a difference.
  const std::string buffer = "a-b\n" + phrase + after + std::string(kTextPad, '\0');
  const char* const p = buffer.data() + 4;
  const size_t n = phrase.size();
  TokenScannerAt<kLevel> scanner(TTokenRule::kWords);
  // The scanner keeps its place between calls: Start sets the phrase, then each Next gives a
  // token's start and sets its end. A start of n or more means there are no tokens left.
  scanner.Start(p, n);
  std::vector<std::pair<size_t, size_t>> got, slow;
  size_t end = 0;
  for (size_t pos = scanner.Next(&end); pos < n; pos = scanner.Next(&end)) got.emplace_back(pos, end);
  // The slow scan keeps no place of its own, so each call is told to go on from the end of the
  // token before.
  for (size_t pos = NextWordsToken(p, 0, n, &end); pos < n; pos = NextWordsToken(p, end, n, &end)) {
    slow.emplace_back(pos, end);
  }
  // Positions are compared, not just text: in "a a" a scan that found the first token twice would
  // give the right strings at the wrong places.
  EXPECT_EQ(got, slow);
  EXPECT_EQ(CountWordsTokens<kLevel>(p, n), got.size());
  // A token read again from its start (as a word found by its place is)
  // ends where it ended.
  for (const auto& [from, to] : got) {
    // Starting exactly on a token must return that same start, with nothing skipped.
    EXPECT_EQ(NextWordsToken(p, from, n, &end), from);
    EXPECT_EQ(end, to);
  }
  Strings tokens;
  for (const auto& [from, to] : got) tokens.push_back(phrase.substr(from, to - from));
  // Agreement of the two scans would not show a mistake they share, so the text is also held
  // against a splitter written separately.
  EXPECT_EQ(tokens, reference::SplitTokens(phrase, TTokenRule::kWords));
}

void CheckWordsEveryLevel(const std::string& phrase, const std::string& what) {
  // The first tail begins with a line end, as the next line of a loaded file would. The second
  // begins with a letter and joiners: after the phrase "ab-" it offers a "b", and a scan that
  // looked past the phrase would join them, where the right token is "ab".
  for (const std::string after : {"\nzz z", "b'c-d\xC3\xA9"}) {
    // The level is a template argument, so the lambda is a template too and is instantiated once
    // for each level.
    test::AtEveryLevel([&]<Simd kLevel>() { CheckWordsAt<kLevel>(phrase, after, what); });
  }
}

TEST(TokensTest, WordsBlockEdgesAtEveryLevel) {
  // The edges are those of 64-byte blocks counted from the phrase's start. After a63 the next byte
  // has offset 63, the last of the first block: in a63 + "-b" the hyphen is there and the "b" that
  // makes it a joiner is at 64, in the next block. The token must still come out whole, 65 bytes
  // long.
  const std::string a63(63, 'a'), sp(64, ' ');
  const struct {
    const char* name;
    std::string phrase;
  } kCases[] = {
      {"empty", ""},
      {"separators only", std::string(130, ',')},
      {"token filling a block", std::string(64, 'a')},
      {"token one past a block", std::string(65, 'Z')},
      {"token over three blocks after separators", " ." + std::string(150, '7')},
      {"token ending at a block's last byte", "  " + std::string(62, 'c') + " d"},
      {"token starting at a block's first byte", a63 + ",e f"},
      {"separators to a block's end", sp + sp + "x"},
      {"hyphen at a block's last byte", a63 + "-b"},
      {"apostrophe at a block's first byte", a63 + "b'c"},
      {"hyphen last in the phrase", "ab-"},
      {"joiner before a letter past the phrase", "ab"},
      {"two-byte letter across the edge", a63 + "\xC3\xA9t\xC3\xA9"},
      {"three-byte joiner across the edge", std::string(62, 'a') + "\xE2\x80\x99t x"},
      {"non-ASCII separator across the edge", a63 + "\xE2\x80\x94" + "b"},
      {"invalid bytes and controls", "\xFF\xFEx\t\x01y\x7F" + sp + "\xC3"},
      {"joiners far apart", "a-b" + std::string(70, 'k') + " c'd" + sp + "e-"},
      {"punctuation between letters", "a_b@c[d`e{f/g:h"},
  };
  for (const auto& c : kCases) CheckWordsEveryLevel(c.phrase, c.name);
}

TEST(TokensTest, WordsRandomPhrasesAtEveryLevel) {
  // Pieces that mix the fast path's letters and digits with what it hands
  // to the scan a character at a time.
  const std::string pieces[] = {"a", "Z", "5", "q", " ", ",", "-", "'", "_", "\xC3\xA9", "\xE2\x80\x99",
                                "\xE2\x80\x94", "\xFF", std::string(1, '\0'), "\xD0\x9F"};
  // The seed is fixed, so a failing round fails again on the next run, and the round number in the
  // trace is enough to find it.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    // From 0 to 119 pieces of one to three bytes each, so phrases run from empty to several blocks
    // long.
    const size_t count = random() % 120;
    const size_t letters = 4 + random() % 8;  // how many of the pieces are the first four
    std::string phrase;
    for (size_t i = 0; i < count; ++i) {
      // With letters at 4, a quarter of the draws are sure to be plain letters or digits, and with
      // 11, eleven in sixteen; the rest pick from the whole table. Some phrases are thus mostly
      // long ASCII tokens and others mostly edges.
      phrase += random() % 16 < letters ? pieces[random() % 4] : pieces[random() % std::size(pieces)];
    }
    CheckWordsEveryLevel(phrase, "round " + std::to_string(round));
  }
}

// Long phrases by dictionary: 10,000 ideographs without a space, and
// phrases longer than the piece the iterator reads at a time, cut at a
// space, or else between two characters (where a word may be cut).
TEST(TokensTest, LongPhrasesByDictionary) {
  // Returns the phrase and appends the words it was made of to tokens, so text and expectation
  // cannot drift apart. The separator follows the last word too, so the spaced phrase ends in a
  // space.
  const auto repeat = [](const Strings& words, size_t n, const std::string& between, Strings* tokens) {
    std::string phrase;
    for (size_t i = 0; i < n; ++i) {
      phrase += words[i % words.size()] + between;
      tokens->push_back(words[i % words.size()]);
    }
    return phrase;
  };
  // The phrases are sized from the piece so that they outgrow it whatever its value. A word of two
  // ideographs is 6 bytes: piece / 5 of them with a space make 7/5 of a piece, and piece / 4
  // without one make 6/4.
  const size_t piece = WordBreaks::kPieceBytes;
  // These must be declared before the table: its rows hold references to them, and the calls to
  // repeat fill them while the rows are being built.
  Strings ideographs, spaced, unspaced;
  const struct {
    const char* name;
    std::string phrase;
    const Strings& tokens;
    bool exact;  // else the tokens only cover the phrase
  } kCases[] = {
      {"10,000 ideographs", repeat({"东京", "酒店", "便宜", "手机"}, 5000, "", &ideographs), ideographs, true},
      {"pieces cut at spaces", repeat({"东京"}, piece / 5, " ", &spaced), spaced, true},
      {"pieces without a space", repeat({"東京"}, piece / 4, "", &unspaced), unspaced, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The tokenizer is a temporary and is gone after this statement, while the views are read
    // further down. They have to refer to the phrase, not to anything the tokenizer owns.
    const std::vector<std::string_view> tokens = PhraseTokenizer(TTokenRule::kDictionary).Tokens(c.phrase);
    std::string joined, want;
    for (const std::string_view t : tokens) joined += t;
    for (const std::string& t : c.tokens) want += t;
    // Holds in every row, also where a word was cut in two at the end of a piece: no character may
    // be lost, doubled or moved. Spaces are in neither string.
    EXPECT_EQ(joined, want);
    if (c.exact) {
      EXPECT_TRUE(std::equal(tokens.begin(), tokens.end(), c.tokens.begin(), c.tokens.end()));
    }
  }
}

TEST(TokensTest, CaseKeysAndCharacterCounts) {
  const struct {
    const char* name;
    TCaseRule rule;
    // Some literals are written in two parts because a hex escape takes every hex digit that
    // follows: "\x9E" followed by E in one literal would be read as a single, longer escape.
    std::string token;
    std::string key;
    // Counted from the token, not from the key: "Straße" has 6 characters though its Unicode key
    // "strasse" has 7, and a token with a byte 0 is counted to its end though its key stops there.
    // "Cafe" with a combining accent counts 5 under kAscii and 4 under kUnicode, which counts the
    // composed form.
    size_t characters;
  } kCases[] = {
      {"ascii folds a to z only", TCaseRule::kAscii, "Straße", "STRAßE", 6},
      {"ascii leaves decomposed text", TCaseRule::kAscii, "Cafe\xCC\x81", "CAFE\xCC\x81", 5},
      {"sharp s folds to two letters", TCaseRule::kUnicode, "Straße", "strasse", 6},
      {"capital sharp s", TCaseRule::kUnicode, "STRA\xE1\xBA\x9E" "E", "strasse", 6},
      {"Latin composed", TCaseRule::kUnicode, "CAF\xC3\x89", "caf\xC3\xA9", 4},
      {"Latin decomposed", TCaseRule::kUnicode, "Cafe\xCC\x81", "caf\xC3\xA9", 4},
      {"Vietnamese composed", TCaseRule::kUnicode, "VI\xE1\xBB\x86T", "vi\xE1\xBB\x87t", 4},
      {"Vietnamese marks in either order", TCaseRule::kUnicode, "Vie\xCC\x82\xCC\xA3t", "vi\xE1\xBB\x87t", 4},
      {"Hangul syllables", TCaseRule::kUnicode, "한국", "한국", 2},
      {"Hangul jamo", TCaseRule::kUnicode, "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xAE\xE1\x86\xA8",
       "한국", 2},
      {"Greek", TCaseRule::kUnicode, "ΣΑΣ", "σασ", 3},
      {"iota subscript folds after decomposing", TCaseRule::kUnicode, "\xE1\xBE\xB3", "\xCE\xB1\xCE\xB9", 1},
      {"ligature", TCaseRule::kUnicode, "\xEF\xAC\x81", "fi", 1},
      {"dotted capital I", TCaseRule::kUnicode, "\xC4\xB0", "i\xCC\x87", 1},
      {"invalid bytes kept", TCaseRule::kUnicode, "\xFF" "AB\xE2\x82", "\xFF" "ab\xE2\x82", 5},
      {"marks after an invalid byte", TCaseRule::kUnicode, "E\xFF\xCC\x81", "e\xFF\xCC\x81", 3},
      {"unicode cut at byte 0", TCaseRule::kUnicode, "Ab\0CD"s, "ab", 5},
      {"ascii cut at byte 0", TCaseRule::kAscii, "ab\0cd"s, "AB", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty to show that the key is appended and what was there before is kept.
    std::string key = "x";
    AppendCaseKey(c.token, c.rule, &key);
    EXPECT_EQ(key, "x" + c.key);
    EXPECT_EQ(CharacterCount(c.token, c.rule), c.characters);
  }
}

TEST(TokensTest, KeysDropsAndStems) {
  // Stop words are matched by the case rule in force: "The" drops "tHe" under either rule, while
  // "ÉTÉ" drops "Été" only once the rule is kUnicode.
  GroupingOptions stop;
  stop.stop_words = {"The", "ÉTÉ"};
  GroupingOptions stop_unicode = stop;
  stop_unicode.letter_case = TCaseRule::kUnicode;
  // With stems on, keys come out in lower case even for a token that is not stemmed, such as
  // "Shoes\xFF"; without stems the default rule gives upper case, as in THEM.
  GroupingOptions stems;
  stems.stems = "english";
  // The stop word equals the stem of "Shoes", yet "Shoes" is kept with the key "shoe", because the
  // token is tested before it is stemmed. "Shoe" itself is dropped.
  stems.stop_words = {"shoe"};
  GroupingOptions min3;
  // The length is in characters, not bytes: "añ" takes 3 bytes but has 2 characters, so it is
  // dropped here.
  min3.min_length = 3;
  GroupingOptions min5 = min3;
  min5.min_length = 5;
  GroupingOptions min5_unicode = min5;
  min5_unicode.letter_case = TCaseRule::kUnicode;
  GroupingOptions french;
  french.stems = "french";
  const struct {
    const char* name;
    // Rows refer to the option objects above, which therefore have to be named variables that live
    // as long as the table.
    const GroupingOptions& options;
    std::string token;
    bool kept;
    std::string key;
  } kCases[] = {
      {"stop word in any case", stop, "tHe", false, ""},
      {"longer word kept", stop, "them", true, "THEM"},
      {"ascii keeps accents apart", stop, "été", true, "éTé"},
      {"unicode stop word", stop_unicode, "Été", false, ""},
      {"stem", stems, "Shoes", true, "shoe"},
      {"stem of a verb", stems, "Running", true, "run"},
      {"stop word tested before the stem", stems, "Shoe", false, ""},
      {"invalid UTF-8 not stemmed", stems, "Shoes\xFF", true, "shoes\xFF"},
      {"too short in characters", min3, "añ", false, ""},
      {"long enough", min3, "abc", true, "ABC"},
      {"invalid bytes count one each", min3, "\xFF\xFE\xFD", true, "\xFF\xFE\xFD"},
      {"ascii counts code points", min5, "cafe\xCC\x81", true, "CAFE\xCC\x81"},
      {"unicode counts the composed form", min5_unicode, "cafe\xCC\x81", false, ""},
      {"unicode stop word of another form", stop_unicode, "E\xCC\x81te\xCC\x81", false, ""},
      {"stem of the composed key", french, "E\xCC\x81TE\xCC\x81S", true, "été"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TokenKeys keys(c.options);
    std::string key;
    EXPECT_EQ(keys.Key(c.token, &key), c.kept);
    // For a dropped token only the return value is checked; callers should not count on what is
    // left in key.
    if (c.kept) {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST(TokensTest, StemLanguagesAreTheLibrarys) {
  const Strings languages = StemLanguages();
  // Looks for two names only, so the library may offer more languages without breaking the test.
  EXPECT_NE(std::find(languages.begin(), languages.end(), "english"), languages.end());
  EXPECT_NE(std::find(languages.begin(), languages.end(), "russian"), languages.end());
  GroupingOptions options;
  // A name that is not in the list must be refused with an error that repeats it; the message is
  // compared whole, so rewording it means changing it here as well.
  options.stems = "klingon";
  EXPECT_EQ(ErrorOf([&] { CheckGroupingOptions(options); }), "Unknown stemming language: klingon");
}

// The test framework makes a new fixture object for each test, so the directory and the store are
// not shared between tests, only between the starts inside one.
class OptionsStoreTest : public ::testing::Test {
 protected:
  // Names are copied into strings, since tests keep the result across a later Start of the same
  // store.
  Strings Groups() const {
    Strings out;
    for (int g = 1; g <= store_.GroupCount(); ++g) out.emplace_back(store_.GroupName(g));
    return out;
  }
  // One list for each group, in group order, with the elements in the order the store lists them,
  // so a comparison also checks the sort. Groups count from 1, elements from 0.
  std::vector<Strings> Elements() const {
    std::vector<Strings> out;
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      const GroupElements list = ListGroupElements(store_, g, TReadMode::rmText, true);
      out.emplace_back();
      for (int r = 0; r < list.size(); ++r) out.back().emplace_back(list[r]);
    }
    return out;
  }

  // Starts on the file with `options` at count 2 and returns how many
  // words and groups differ from the reference grouping (0 when none).
  int DifferencesFromTheReference(const GroupingOptions& options) {
    // The count given as text here has to match the 2 given to the reference below, or the two
    // would keep different groups.
    tv::Start(store_, path_, TReadMode::rmText, "2", nullptr, {}, options);
    std::vector<std::string> lines;
    // The reference gets its lines from the store, so this compares the splitting and grouping but
    // not how the file was cut into lines.
    for (int k = 1; k <= store_.LoadedCount(); ++k) lines.emplace_back(store_.Phrase(k));
    std::vector<reference::OptionToken> sorted;
    const std::vector<reference::RefGroup> want = reference::Groups(lines, options, 2, &sorted);
    // Leaves before the loop below, which looks up want by the store's group numbers and could run
    // past its end. The negative value cannot be mistaken for a number of differences.
    if (store_.GroupCount() != static_cast<int>(want.size())) return -2;
    int wrong = reference::WordsDiffer(store_, sorted, want);
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      // Adds 1 for a group whose name, start or both are wrong.
      wrong += store_.GroupName(g) != want[g - 1].name || store_.GroupStart(g) != want[g - 1].start;
    }
    return wrong;
  }

  // The order of these members matters: path_ is built from dir_, so dir_ comes first, and members
  // are destroyed in reverse, so the store goes before the directory does.
  TempDir dir_;
  std::string path_ = dir_ / "phrases.txt";
  TPhraseStore store_;
};

// Which groups come out, with their names and exact element order.
TEST_F(OptionsStoreTest, GroupsUnderOptions) {
  GroupingOptions words;
  words.tokens = TTokenRule::kWords;
  GroupingOptions unicode;
  unicode.letter_case = TCaseRule::kUnicode;
  GroupingOptions stop;
  stop.stop_words = {"the", "for"};
  GroupingOptions min3;
  min3.min_length = 3;
  GroupingOptions stems;
  stems.stems = "english";
  // Dropped tokens vanish before pairs are formed, so with this stop word "red the shoes" holds
  // the pair "red shoes" and joins the group of the lines that have it directly.
  GroupingOptions pairs;
  pairs.ngram = 2;
  pairs.stop_words = {"the"};
  GroupingOptions triples;
  triples.ngram = 3;
  GroupingOptions word_pairs = words;
  word_pairs.ngram = 2;
  GroupingOptions dictionary;
  dictionary.tokens = TTokenRule::kDictionary;
  GroupingOptions dictionary_pairs = dictionary;
  dictionary_pairs.ngram = 2;
  const std::string long_pair = std::string(70000, 'x') + " y";  // a text too long to keep by its size
  const struct {
    const char* name;
    const GroupingOptions& options;
    std::string file;
    // The least number of words a group needs. The row with count 1 still has no group: a phrase
    // of one token makes no pair at all.
    const char* count;
    // Groups are named by a text from the phrases, not by the key: the three forms of "shoe" come
    // out as "Shoeing". The name of a pair has one space between its parts, whatever stood between
    // them in the phrase.
    Strings groups;
    std::vector<Strings> elements;
  } kCases[] = {
      {"words at punctuation", words, "(Python tips\nPython, book\n", "2", {"Python"},
       {{"Python, book", "(Python tips"}}},
      {"unicode case", unicode, "Ёлка зима\nёлка\nзима\n", "2", {"зима", "Ёлка"},
       {{"зима", "Ёлка зима"}, {"Ёлка зима", "ёлка"}}},
      {"canonical equivalents", unicode, "Cafe\xCC\x81 bar\ncaf\xC3\xA9\nBar\n", "2", {"Bar", "Cafe\xCC\x81"},
       {{"Bar", "Cafe\xCC\x81 bar"}, {"Cafe\xCC\x81 bar", "caf\xC3\xA9"}}},
      {"words by dictionary", dictionary, "东京酒店 便宜\n东京的酒店\n", "2", {"东京", "酒店"},
       {{"东京的酒店", "东京酒店 便宜"}, {"东京的酒店", "东京酒店 便宜"}}},
      {"pairs of dictionary words", dictionary_pairs, "东京酒店 便宜\n东京酒店\n", "2", {"东京 酒店"},
       {{"东京酒店", "东京酒店 便宜"}}},
      {"stop words", stop, "the shoes\nshoes for the kids\nThe kids\n", "2", {"kids", "shoes"},
       {{"shoes for the kids", "The kids"}, {"the shoes", "shoes for the kids"}}},
      {"minimum length", min3, "a bb ccc\nccc bb a\n", "2", {"ccc"}, {{"ccc bb a", "a bb ccc"}}},
      {"stems", stems, "shoe\nshoes\nShoeing\n", "3", {"Shoeing"}, {{"Shoeing", "shoes", "shoe"}}},
      {"pairs, one joined text", pairs, "red shoes\nRed  shoes\nred the shoes\nshoes red\n", "2",
       {"red shoes"}, {{"red the shoes", "Red  shoes", "red shoes"}}},
      {"triples", triples, "a b c d\nA B C\n", "2", {"A B C"}, {{"A B C", "a b c d"}}},
      {"pairs of words", word_pairs, "e-commerce, shop!\nE-Commerce shop\n", "2", {"E-Commerce shop"},
       {{"E-Commerce shop", "e-commerce, shop!"}}},
      {"phrase too short for a pair", pairs, "red\nred\n", "1", {}, {}},
      {"a pair of 70002 bytes", pairs, long_pair + "\nz " + long_pair + "\n", "2", {long_pair},
       {{"z " + long_pair, long_pair}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, c.file);
    tv::Start(store_, path_, TReadMode::rmText, c.count, nullptr, {}, c.options);
    EXPECT_EQ(Groups(), c.groups);
    EXPECT_EQ(Elements(), c.elements);
  }
}

// With the described tokens and keys, the options path gives what the
// default path gives, word for word.
TEST_F(OptionsStoreTest, OptionsPathMatchesTheDefault) {
  GroupingOptions no_match;
  no_match.stop_words = {"\x01"};  // takes the options path, drops nothing
  // The second file needs its s suffix to keep the bytes 0. In the third, "[w]" and "{w}" differ
  // by the same bit as upper and lower case letters do, so folding too many bytes would merge
  // them.
  const std::string files[] = {
      "Red shoes\nred hat\nRED\nblue  red\n",
      "b a\na b\nB A\n\0x \0y\nzz\xFF z\xFF\n"s,
      "w w w w\nw\nW w\n[w] {w} _w\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    WriteBytes(path_, file);
    tv::Start(store_, path_, TReadMode::rmText, "1");
    const Strings groups = Groups();
    const std::vector<Strings> elements = Elements();
    // Start and length are kept as well as names, because two runs could agree on names and still
    // place the groups' words differently. All of it is saved before the second Start replaces it.
    std::vector<std::pair<int, int>> runs;
    for (int g = 1; g <= store_.GroupCount(); ++g) runs.emplace_back(store_.GroupStart(g), store_.GroupRunLength(g));
    tv::Start(store_, path_, TReadMode::rmText, "1", nullptr, {}, no_match);
    EXPECT_EQ(Groups(), groups);
    EXPECT_EQ(Elements(), elements);
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      EXPECT_EQ(std::make_pair(store_.GroupStart(g), store_.GroupRunLength(g)), runs[g - 1]);
    }
  }
}

// Each option set on one mixed file, against the plain transcription of the
// rule (reference.h): the same tokens in the same order, the same groups.
TEST_F(OptionsStoreTest, MatchesTheReference) {
  const std::string file =
      "The (Python) shoes\nthe python-shoes don't\nÉTÉ été Straße STRASSE\n"
      "caf\xE9 caf\xE9, \xFF\xFE shoes\nrunning runs Run\n\nσ Σ ς ﬁ FI\n"
      "东京酒店 便宜\n東京のホテルを予約する iPhone 15 手机壳 东京的酒店\n"
      "Cafe\xCC\x81 CAFÉ VIỆT Vie\xCC\x82\xCC\xA3t 한국 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xAE\xE1\x86\xA8\n"
      "  red  shoes   Red shoes \nred shoes\n";
  WriteBytes(path_, file);
  // Makes default options and applies one change to them, so each entry below shows just what it
  // sets.
  const auto with = [](auto change) {
    GroupingOptions o;
    change(o);
    return o;
  };
  const GroupingOptions kOptions[] = {
      with([](GroupingOptions& o) { o.tokens = TTokenRule::kWords; }),
      with([](GroupingOptions& o) { o.letter_case = TCaseRule::kUnicode; }),
      with([](GroupingOptions& o) { o.tokens = TTokenRule::kWords; o.stop_words = {"the", "été"}; }),
      with([](GroupingOptions& o) { o.min_length = 4; o.tokens = TTokenRule::kWords; }),
      with([](GroupingOptions& o) { o.stems = "english"; o.tokens = TTokenRule::kWords; }),
      with([](GroupingOptions& o) { o.ngram = 2; o.stop_words = {"THE"}; }),
      with([](GroupingOptions& o) { o.ngram = 3; o.tokens = TTokenRule::kWords; o.letter_case = TCaseRule::kUnicode; }),
      with([](GroupingOptions& o) { o.tokens = TTokenRule::kDictionary; }),
      with([](GroupingOptions& o) { o.tokens = TTokenRule::kDictionary; o.letter_case = TCaseRule::kUnicode; o.min_length = 2; }),
      with([](GroupingOptions& o) { o.tokens = TTokenRule::kDictionary; o.ngram = 2; o.stop_words = {"的"}; }),
      with([](GroupingOptions& o) { o.letter_case = TCaseRule::kUnicode; o.min_length = 4; o.stop_words = {"VIỆT"}; }),
      with([](GroupingOptions& o) { o.ngram = 2; }),
      with([](GroupingOptions& o) { o.ngram = 3; }),
  };
  // Packed lines place single tokens, and n-grams of the plain words, by
  // their offset in the file; lines as views (files of 4 GiB or more) by
  // their index.
  for (size_t run = 0; run < 2 * std::size(kOptions); ++run) {
    // The table is gone through twice: with its 13 entries, runs 0 to 12 use packed lines and runs
    // 13 to 25 use views, run 13 being entry 0 again.
    const size_t n = run % std::size(kOptions);
    const bool packed = run < std::size(kOptions);
    SCOPED_TRACE(std::to_string(n) + (packed ? ", packed lines" : ", lines as views"));
    const GroupingOptions& options = kOptions[n];
    // Has to be set before Start, which loads the lines in one form or the other.
    store_.PackLinesForTesting(packed);
    tv::Start(store_, path_, TReadMode::rmText, "1", nullptr, {}, options);
    std::vector<std::string> phrases;
    for (int k = 1; k <= store_.LoadedCount(); ++k) phrases.emplace_back(store_.Phrase(k));
    std::vector<reference::OptionToken> sorted;
    const std::vector<reference::RefGroup> groups = reference::Groups(phrases, options, 1, &sorted);
    // Stops the test on a mismatch, since the loop below indexes sorted by the store's word
    // numbers. The group count further down is asserted for the same reason.
    ASSERT_EQ(store_.WordCount(), static_cast<int>(sorted.size()));
    for (int i = 1; i <= store_.WordCount(); ++i) {
      EXPECT_EQ(store_.Word(i), sorted[i - 1].text);
      EXPECT_EQ(store_.WordPhrase(i), sorted[i - 1].phrase);
    }
    ASSERT_EQ(store_.GroupCount(), static_cast<int>(groups.size()));
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      EXPECT_EQ(store_.GroupName(g), groups[g - 1].name);
      EXPECT_EQ(store_.GroupStart(g), groups[g - 1].start);
      EXPECT_EQ(store_.GroupRunLength(g), groups[g - 1].length);
    }
  }
}

// Many distinct short tokens: more than the interner's first table holds,
// so that it grows while tokens are added; then the same for the n-grams.
TEST_F(OptionsStoreTest, ManyDistinctTokensGrowTheTables) {
  std::string file;  // 1000 to 9999, ten a line: short tokens, each once
  for (int i = 1000; i < 10000; ++i) file += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  WriteBytes(path_, file);
  // No token and no pair occurs twice, so at the helper's count of 2 neither side has a group. If
  // a growing table mixed up two keys, they would show up as a group or as words out of order.
  for (const int n : {1, 2}) {
    SCOPED_TRACE(n);
    GroupingOptions options;
    options.tokens = TTokenRule::kWords;
    options.ngram = n;
    EXPECT_EQ(DifferencesFromTheReference(options), 0);
  }
}

// N-grams are ranked by their parts' ranks: where one part's key is a
// prefix of another's, the joined keys compare at the space after the
// shorter one, so a byte below the space (a tab, 1, 31) puts the longer
// first, a byte above it puts it after; byte 0 ends a key.
TEST_F(OptionsStoreTest, NgramsOfPrefixKeysRankAsTheirJoinedKeys) {
  WriteBytes(path_,
             "ab c d\nab\tx c d\nab\x01 c d\nabc c d\nab\x1F c d\nAB c d\nab\0z c d\nab\x7F c d\n"
             "c ab\nc ab\x01\nc abc\nc\tab\nc\x01 ab\nc ab d\nab\x01 c\x01 d\nab c\x01\n"s);
  const struct {
    const char* name;
    int ngram;
    TCaseRule letter_case;
  } kCases[] = {
      {"pairs", 2, TCaseRule::kAscii},
      {"triples", 3, TCaseRule::kAscii},
      {"pairs, unicode case", 2, TCaseRule::kUnicode},
      {"triples, unicode case", 3, TCaseRule::kUnicode},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GroupingOptions options;
    options.ngram = c.ngram;
    options.letter_case = c.letter_case;
    EXPECT_EQ(DifferencesFromTheReference(options), 0);
  }
}

// Lists big enough for the work to be shared by two threads: the tokens of
// a 5 MB list, 100000 distinct words and their pairs.
std::string BigList(size_t lines, uint32_t vocabulary) {
  std::string out;
  // Any start but 0 would do: shifting and xoring a 0 gives 0 again, and the list would be one
  // word repeated.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t k = 0; k < lines; ++k) {
    for (int w = 0; w < 3; ++w) {
      // One step of a xorshift generator; the same start gives the same list on every run and
      // platform.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const uint32_t word = static_cast<uint32_t>(x % vocabulary);
      // Some words in both cases: parts of one rank with two texts.
      const bool upper = word % 7 == 0 || (word % 5 == 0 && x >> 60 == 0);
      // Word 7 is written W7 each time, while word 5 is w5 except when the top four bits of x are
      // 0, about one time in sixteen, when it is W5.
      out += (w > 0 ? " " : "") + std::string(upper ? "W" : "w") + std::to_string(word);
      // The comma is a separator under the words rule but part of the token when only spaces
      // split, so one list exercises both: word 11 is w11 or "w11,".
      if (word % 11 == 0) out += ",";
      // One space is added here and the other comes before the next word, hence the test that
      // there is one. A pair across the two spaces has a joined text that is not found as such in
      // the file.
      if (word % 13 == 0 && w < 2) out += " ";  // two spaces after it
    }
    out += '\n';
  }
  return out;
}

TEST_F(OptionsStoreTest, TwoThreadsGiveWhatOneGives) {
  WriteBytes(path_, BigList(300000, 100000));
  tv::Start(store_, path_, TReadMode::rmText, "2");
  const Strings groups = Groups();
  // The phrase of each word in sorted order. Comparing this list checks the order of equal words
  // too, which the group names would not show.
  std::vector<int> phrases;
  for (int i = 1; i <= store_.WordCount(); ++i) phrases.push_back(store_.WordPhrase(i));
  GroupingOptions no_match;
  // A stop word that no token matches: the options path is taken but drops nothing, so its result
  // must equal that of the default path.
  no_match.stop_words = {"\x01"};
  tv::Start(store_, path_, TReadMode::rmText, "2", nullptr, {}, no_match);
  EXPECT_EQ(Groups(), groups);
  std::vector<int> option_phrases;
  for (int i = 1; i <= store_.WordCount(); ++i) option_phrases.push_back(store_.WordPhrase(i));
  EXPECT_EQ(option_phrases, phrases);

  // Single tokens with dropped ones (the second thread's tokens close up
  // over the first's gaps), then n-grams: pairs of a small vocabulary (each
  // first word leads many) and of a big one (few).
  const struct {
    // Tokens to a group's key, then the number of lines, then how many different words they draw
    // from. Each line has three words, so it gives three single tokens, two pairs or one triple
    // before any are dropped.
    int n;
    size_t size;
    uint32_t vocabulary;
    TTokenRule tokens;
  } kLists[] = {{1, 400000, 2000, TTokenRule::kWords},  {2, 70000, 2000, TTokenRule::kWords},
                {2, 70000, 50000, TTokenRule::kWords}, {3, 70000, 2000, TTokenRule::kWords},
                {2, 320000, 2000, TTokenRule::kSpaces}, {3, 320000, 2000, TTokenRule::kSpaces}};
  for (const auto [n, size, vocabulary, tokens] : kLists) {
    SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(vocabulary) +
                 (tokens == TTokenRule::kSpaces ? ", plain words" : ""));
    WriteBytes(path_, BigList(size, vocabulary));
    GroupingOptions grams;
    grams.ngram = n;
    grams.tokens = tokens;
    // With 2000 words the numbers run from 0 to 1999, so these are met all over the list and leave
    // gaps in the tokens of both threads. "W7" is the form the list uses; case would not matter to
    // the match.
    if (n == 1) grams.stop_words = {"w1", "W7", "w1999"};
    tv::Start(store_, path_, TReadMode::rmText, "2", nullptr, {}, grams);
    std::vector<std::string> lines;
    for (int k = 1; k <= store_.LoadedCount(); ++k) lines.emplace_back(store_.Phrase(k));
    std::vector<reference::OptionToken> sorted;
    const std::vector<reference::RefGroup> want = reference::Groups(lines, grams, 2, &sorted);
    ASSERT_EQ(store_.GroupCount(), static_cast<int>(want.size()));
    int wrong = reference::WordsDiffer(store_, sorted, want);
    // Checked here and again after the groups are added: if both checks fail with the same number,
    // the words differ and the groups do not. Differences are summed because an expectation for
    // each of up to 1.2 million words could flood the output.
    EXPECT_EQ(wrong, 0);
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      wrong += store_.GroupName(g) != want[g - 1].name || store_.GroupStart(g) != want[g - 1].start;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The sort leaves alone only the words of keys too rare for a group, by
// counts that stop at 65535: a pair met 65536 times is still a group, with
// its words in order, and a count above what the counts hold keeps it too.
TEST_F(OptionsStoreTest, PairsMetMoreOftenThanTheCountsHold) {
  std::string list;
  // 65536 lines, one more than a count can hold: a 16-bit count that wrapped would stand at 0 and
  // lose the pair as too rare. Every fifth line has two spaces, so the same pair appears in the
  // file in two spellings.
  for (int k = 0; k < 65536; ++k) list += k % 5 == 0 ? "a  b c\n" : "a b c\n";
  WriteBytes(path_, list);
  GroupingOptions plain, words;
  plain.ngram = 2;
  words.ngram = 2;
  words.tokens = TTokenRule::kWords;
  for (const GroupingOptions& options : {plain, words}) {
    // Below the limit of the counts, exactly what the list holds, and one more than that. The last
    // must give no group, which a count stopped at 65535 cannot settle alone.
    for (const char* count : {"2", "65536", "65537"}) {
      SCOPED_TRACE(std::string(options.tokens == TTokenRule::kWords ? "words" : "plain") + ", count " + count);
      tv::Start(store_, path_, TReadMode::rmText, count, nullptr, {}, options);
      const bool kept = std::string_view(count) != "65537";
      // The two groups are "a b" and "b c", each met once in every line.
      ASSERT_EQ(store_.GroupCount(), kept ? 2 : 0);
      if (!kept) continue;
      EXPECT_EQ(store_.GroupName(1), "a b");
      std::vector<int32_t> got(65536), want(65536);
      // "a b" sorts before "b c", so its 65536 words are the first ones in sorted order, on both
      // sides.
      store_.WordPhrases(1, 65536, got.data());
      std::vector<reference::OptionToken> sorted;
      std::vector<std::string> lines;
      for (int k = 1; k <= store_.LoadedCount(); ++k) lines.emplace_back(store_.Phrase(k));
      // Called for sorted alone; the groups it returns are not used.
      reference::Groups(lines, options, 2, &sorted);
      for (size_t i = 0; i < want.size(); ++i) want[i] = sorted[i].phrase;
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(OptionsStoreTest, BadOptionsChangeNothing) {
  // One line with the word twice makes a group at count 2: it is words that are counted, not
  // lines.
  WriteBytes(path_, "a a\n");
  tv::Start(store_, path_, TReadMode::rmText, "2");
  GroupingOptions bad;
  bad.ngram = 4;
  // Starts as true so that the check below proves Start wrote false and did not just leave it
  // alone.
  bool changed = true;
  EXPECT_EQ(ErrorOf([&] { tv::Start(store_, path_, TReadMode::rmText, "2", &changed, {}, bad); }),
            "N-grams of 4 tokens: use 1, 2 or 3");
  EXPECT_FALSE(changed);
  // The group of the first Start is still there, so the options must be refused before the store
  // gives up what it holds.
  EXPECT_EQ(Groups(), Strings{"a"});
}

}  // namespace
}  // namespace tv
