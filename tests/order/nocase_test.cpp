#include "order/nocase.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference.h"

namespace tv {
namespace {

using namespace std::string_literals;

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(NoCaseCompareTest, Order) {
  const struct {
    std::string a, b;
    int sign;
  } kCases[] = {
      {"abc", "ABC", 0},
      {"a_b", "aZb", 1},       // '_' (95) sorts after every letter
      {"a_b", "azb", 1},
      {"a[b", "aZb", 1},       // '[' (91) too
      {"", "a", -1},           // empty before all
      {"", "", 0},
      {"ab", "abc", -1},       // a prefix sorts first
      {"a\0x"s, "a\0y"s, 0},   // byte 0 ends a string
      {"a\0x"s, "a", 0},
      {"\0abc"s, "", 0},
      {"\xe9", "\xc9", 1},     // no folding above 127
      {"\xe9", "z", 1},        // bytes compare unsigned
      {"Red", "red", 0},
      {"b", "B", 0},
      {"a", "B", -1},
      {"@", "a", -1},          // '@' (64) is below 'A'
      {"`", "A", 1},           // '`' (96) is above 'Z'
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Sign(NoCaseCompare(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(NoCaseCompare(c.b, c.a)), -c.sign);
  }
  EXPECT_EQ(NoCaseCompare("a", "c"), 'A' - 'C');  // the difference of the mapped bytes
}

struct Sorted {
  std::vector<std::string> strings;
  std::vector<int32_t> companion;
};

Sorted FastSort(const std::vector<std::string>& input, size_t parallel_min) {
  std::vector<std::string_view> views(input.begin(), input.end());
  std::vector<int32_t> companion(input.size());
  for (size_t i = 0; i < input.size(); ++i) companion[i] = static_cast<int32_t>(i + 1);
  SortNoCase(views, &companion, parallel_min);
  return {std::vector<std::string>(views.begin(), views.end()), companion};
}

Sorted SlowSort(const std::vector<std::string>& input) {
  std::vector<std::string> a(1);  // element 0 unused: 1-based
  a.insert(a.end(), input.begin(), input.end());
  std::vector<int32_t> c(a.size());
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<int32_t>(i);
  reference::QuickSort(a, 1, static_cast<int>(input.size()), &c);
  return {std::vector<std::string>(a.begin() + 1, a.end()), std::vector<int32_t>(c.begin() + 1, c.end())};
}

TEST(QuickSortNoCaseTest, DocumentedCases) {
  const struct {
    const char* name;
    std::vector<std::string> in, out;
    std::vector<int32_t> companion;
  } kCases[] = {
      {"b B a", {"b", "B", "a"}, {"a", "B", "b"}, {3, 2, 1}},
      {"empty", {}, {}, {}},
      {"one", {"x"}, {"x"}, {1}},
      {"dedup example", {"b", "A", "a", "b"}, {"a", "A", "b", "b"}, {3, 2, 4, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Sorted fast = FastSort(c.in, kParallelSortMin);
    EXPECT_EQ(fast.strings, c.out);
    EXPECT_EQ(fast.companion, c.companion);
    const Sorted slow = SlowSort(c.in);
    EXPECT_EQ(slow.strings, c.out);
    EXPECT_EQ(slow.companion, c.companion);
  }
}

// The fast path (interned ranks, integer comparisons, sub-ranges on other
// threads) must leave exactly the permutation of the plain steps.
TEST(QuickSortNoCaseTest, FastPathMatchesThePlainSteps) {
  std::mt19937 rng(20261215);
  const std::string alphabet = "aAbBzZ_[@`"s + "\xe9\xc9\x80\xff"s + "\0"s;
  for (int round = 0; round < 400; ++round) {
    const size_t n = rng() % 3000;
    const size_t max_len = 1 + rng() % 12;  // also past the 8-byte prefix
    const size_t letters = 2 + rng() % (alphabet.size() - 1);
    std::vector<std::string> input(n);
    for (auto& s : input) {
      const size_t len = rng() % (max_len + 1);
      for (size_t k = 0; k < len; ++k) s += alphabet[rng() % letters];
    }
    if (round % 7 == 0) std::sort(input.begin(), input.end());  // presorted input
    SCOPED_TRACE("round " + std::to_string(round) + ", n " + std::to_string(n));
    const Sorted slow = SlowSort(input);
    const Sorted fast = FastSort(input, 16);
    ASSERT_EQ(fast.companion, slow.companion);
    ASSERT_EQ(fast.strings, slow.strings);
  }
}

TEST(RankNoCaseTest, RanksFollowTheOrder) {
  const std::vector<std::string> words = {"b", "", "A", "a", "\0z"s, "ab", "aZb", "a_b",
                                          "abcdefghij", "ABCDEFGHIK", "abcdefghi", "abcdefgh",
                                          // past 16 and 32 bytes: ends there, case, a byte 0
                                          "abcdefghijklmnop", "ABCDEFGHIJKLMNOPq", "abcdefghijklmnopQ",
                                          "abcdefghijklmnop\0q"s, "abcdefghijklmnopqrstuvwxyz012345",
                                          "abcdefghijklmnopqrstuvwxyz0123456", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"};
  const std::vector<std::string_view> views(words.begin(), words.end());
  const auto rank = RankNoCase(views);
  for (size_t x = 0; x < words.size(); ++x) {
    for (size_t y = 0; y < words.size(); ++y) {
      SCOPED_TRACE(words[x] + " vs " + words[y]);
      EXPECT_EQ(Sign(static_cast<int>(rank[x]) - static_cast<int>(rank[y])),
                Sign(NoCaseCompare(words[x], words[y])));
    }
  }
  EXPECT_EQ(rank[1], 0u);  // the empty class
  EXPECT_EQ(rank[4], 0u);
}

// Enough strings for the byte buckets, on two threads: shared prefixes of
// 0, 8, 19 and 32 bytes (one of them more than an eighth of all; the
// longer ones tie past 16 and 32 bytes, many whole strings twice), case
// variants, bytes 0 and above 127; ranks in order must compare in order.
TEST(RankNoCaseTest, ManyStringsRankInOrder) {
  const std::string prefixes[] = {"", "how to b", "how to buy a cheap ", "x",
                                  "how to buy a cheap pair of shoes"};
  const std::string letters = "aAbB_z\xE9\x80"s + '\0';
  std::mt19937 random(7);
  std::vector<std::string> words;
  for (int k = 0; k < 120000; ++k) {
    std::string w = prefixes[random() % 5];
    for (int n = static_cast<int>(random() % 12); n > 0; --n) w += letters[random() % letters.size()];
    words.push_back(w);
  }
  const std::vector<std::string_view> views(words.begin(), words.end());
  const auto rank = RankNoCase(views);
  std::vector<size_t> by_rank(words.size());
  std::iota(by_rank.begin(), by_rank.end(), 0);
  std::sort(by_rank.begin(), by_rank.end(), [&](size_t x, size_t y) { return rank[x] < rank[y]; });
  int wrong = 0;
  for (size_t i = 1; i < by_rank.size(); ++i) {
    const size_t x = by_rank[i - 1], y = by_rank[i];
    wrong += Sign(static_cast<int>(rank[x]) - static_cast<int>(rank[y])) != Sign(NoCaseCompare(words[x], words[y]));
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tv
