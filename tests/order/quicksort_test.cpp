#include "order/quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reference.h"

namespace tv {
namespace {

struct Item12 {  // as the store's words: key, phrase, offset
  uint32_t key;
  uint32_t phrase;
  uint32_t offset;
  bool operator==(const Item12&) const = default;
};

struct Item8 {  // as RankedIndex: key, index
  uint32_t key;
  uint32_t index;
  bool operator==(const Item8&) const = default;
};

enum class Shape { kRandom, kFewKeys, kSorted, kReversed, kRuns, kOrganPipe, kAllEqual };

// n keys of the given shape; `keys` bounds the distinct keys where it applies.
std::vector<uint32_t> Keys(Shape shape, size_t n, uint32_t keys, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> k(n);
  for (size_t x = 0; x < n; ++x) {
    switch (shape) {
      case Shape::kRandom: k[x] = rng(); break;
      case Shape::kFewKeys: k[x] = rng() % keys; break;
      case Shape::kSorted: k[x] = static_cast<uint32_t>(x * keys / n); break;
      case Shape::kReversed: k[x] = static_cast<uint32_t>((n - 1 - x) * keys / n); break;
      case Shape::kRuns: k[x] = static_cast<uint32_t>((x / 97 * 7919) % keys); break;
      case Shape::kOrganPipe: k[x] = static_cast<uint32_t>(std::min(x, n - 1 - x) % keys); break;
      case Shape::kAllEqual: k[x] = 42; break;
    }
  }
  return k;
}

template <class T>
std::vector<T> Items(const std::vector<uint32_t>& keys) {
  std::vector<T> items(keys.size());
  for (size_t x = 0; x < keys.size(); ++x) {
    items[x].key = keys[x];
    if constexpr (sizeof(T) == 12) {
      items[x].phrase = static_cast<uint32_t>(x);
      items[x].offset = static_cast<uint32_t>(~x);
    } else {
      items[x].index = static_cast<uint32_t>(x);
    }
  }
  return items;
}

template <class T>
std::vector<T> PlainSorted(std::vector<T> items) {
  reference::QuickSortKeys(items.data(), 0, static_cast<int64_t>(items.size()) - 1);
  return items;
}

// What the sort does to n equal keys depends only on n; SortEqual must give
// the plain steps' permutation for every length, long ones included, and so
// must the whole sort, which reaches it after a few partitions.
TEST(QuickSortTest, EqualKeysTakeThePlainStepsPermutation) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
  for (const size_t n : {4095, 4096, 4097, 65535, 65536, 100003}) lengths.push_back(n);
  for (const size_t n : lengths) {
    SCOPED_TRACE("n " + std::to_string(n));
    const auto items = Items<Item8>(Keys(Shape::kAllEqual, n, 1, 0));
    const auto plain = PlainSorted(items);
    auto fast = items;
    detail::SortEqual(fast.data(), static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(fast, plain);
    fast = items;
    QuickSortNoCase(fast.data(), fast.size(), /*parallel_min=*/2);
    ASSERT_EQ(fast, plain);
  }
}

// One partition around the block phase's edges: the same swaps, the same
// crossing point, the self-swap at i == j included.
TEST(QuickSortTest, PartitionMatchesThePlainStepsAtBlockSizes) {
  const std::ptrdiff_t b = detail::kBlock, m = detail::kMinBlock;
  const struct {
    const char* name;
    Shape shape;
    uint32_t keys;
  } kRows[] = {
      {"random", Shape::kRandom, 0},      {"two keys", Shape::kFewKeys, 2},
      {"five keys", Shape::kFewKeys, 5},  {"sorted", Shape::kSorted, 1000},
      {"reversed", Shape::kReversed, 1000}, {"runs", Shape::kRuns, 13},
      {"organ pipe", Shape::kOrganPipe, 100000}, {"all equal", Shape::kAllEqual, 1},
  };
  const std::ptrdiff_t kSizes[] = {2,         3,     m,     2 * m - 1, 2 * m, 2 * m + 1,
                                   3 * m + 1, b - 1, b,     b + 1,     2 * b - 1, 2 * b,
                                   2 * b + 1, 3 * b - 1, 3 * b, 4 * b + 1, 10 * b + 7};
  for (const auto& row : kRows) {
    for (const std::ptrdiff_t n : kSizes) {
      for (uint32_t seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(std::string(row.name) + ", n " + std::to_string(n) + ", seed " +
                     std::to_string(seed));
        auto plain = Items<Item12>(Keys(row.shape, static_cast<size_t>(n), row.keys, seed));
        auto fast = plain;
        const auto [pi, pj] = reference::PartitionKeys(plain.data(), 0, n - 1);
        uint32_t pivot;
        const auto [fi, fj] = detail::Partition(fast.data(), 0, n - 1, &pivot);
        ASSERT_EQ(fi, pi);
        ASSERT_EQ(fj, pj);
        ASSERT_EQ(fast, plain);
      }
    }
  }
}

// The whole sort on both item sizes, on one worker and on several (more than
// there are cores, too), against the plain steps.
TEST(QuickSortTest, SortMatchesThePlainSteps) {
  const struct {
    const char* name;
    Shape shape;
    size_t n;
    uint32_t keys;
  } kRows[] = {
      {"random", Shape::kRandom, 20000, 0},
      {"few keys", Shape::kFewKeys, 20000, 3},
      {"many repeats", Shape::kFewKeys, 50000, 200},
      {"sorted", Shape::kSorted, 20000, 20000},
      {"sorted with repeats", Shape::kSorted, 20000, 300},
      {"reversed", Shape::kReversed, 20000, 20000},
      {"reversed with repeats", Shape::kReversed, 20000, 300},
      {"runs", Shape::kRuns, 30000, 31},
      {"organ pipe", Shape::kOrganPipe, 20000, 100000},
      {"all equal", Shape::kAllEqual, 30001, 1},
  };
  for (const auto& row : kRows) {
    for (const size_t parallel_min : {size_t{2}, size_t{300}, kParallelSortMin}) {
      SCOPED_TRACE(std::string(row.name) + ", parallel_min " + std::to_string(parallel_min));
      const auto keys = Keys(row.shape, row.n, row.keys, 7);
      auto fast12 = Items<Item12>(keys);
      QuickSortNoCase(fast12.data(), fast12.size(), parallel_min);
      ASSERT_EQ(fast12, PlainSorted(Items<Item12>(keys)));
      auto fast8 = Items<Item8>(keys);
      QuickSortNoCase(fast8.data(), fast8.size(), parallel_min);
      const auto plain8 = PlainSorted(Items<Item8>(keys));
      ASSERT_EQ(fast8, plain8);
      fast8 = Items<Item8>(keys);
      const detail::Range<uint32_t> all{0, static_cast<std::ptrdiff_t>(row.n) - 1, 0, UINT32_MAX};
      detail::SortOnWorkers(fast8.data(), all, parallel_min, /*workers=*/5, [](uint32_t, uint32_t) { return true; });
      ASSERT_EQ(fast8, plain8);
    }
  }
}

// Sorting only the parts that may hold wanted keys: every wanted key's
// elements end where the whole sort puts them, in its order; the others
// stay in the rest of the places, each once.
TEST(QuickSortTest, WantedKeysEndAsInTheWholeSort) {
  const struct {
    const char* name;
    Shape shape;
    size_t n;
    uint32_t keys;
    uint32_t every;  // one key in `every` is wanted, or (0) the keys of at least 20 elements
  } kRows[] = {
      {"repeats, frequent wanted", Shape::kFewKeys, 50000, 5000, 0},
      {"sorted, frequent wanted", Shape::kSorted, 20000, 2000, 0},
      {"random, every 7th", Shape::kRandom, 20000, 0, 7},
      {"runs, every 3rd", Shape::kRuns, 30000, 31, 3},
      {"repeats, none wanted", Shape::kFewKeys, 20000, 40000, 0},
      {"all equal, wanted", Shape::kAllEqual, 30001, 1, 1},
  };
  for (const auto& row : kRows) {
    for (const size_t parallel_min : {size_t{2}, size_t{300}, kParallelSortMin}) {
      SCOPED_TRACE(std::string(row.name) + ", parallel_min " + std::to_string(parallel_min));
      const auto keys = Keys(row.shape, row.n, row.keys, 11);
      std::map<uint32_t, size_t> count;
      for (const uint32_t k : keys) ++count[k];
      const auto wanted_key = [&](uint32_t k) {
        return row.every > 0 ? k % row.every == 0 : count.count(k) > 0 && count.at(k) >= 20;
      };
      const auto plain = PlainSorted(Items<Item8>(keys));
      auto fast = Items<Item8>(keys);
      QuickSortNoCase(fast.data(), fast.size(), parallel_min, [&](uint32_t lo, uint32_t hi) {
        const auto at = count.lower_bound(lo);
        for (auto it = at; it != count.end() && it->first <= hi; ++it) {
          if (wanted_key(it->first)) return true;
        }
        return false;
      });
      auto left = fast, left_plain = plain;
      for (size_t p = 0; p < plain.size(); ++p) {
        if (wanted_key(plain[p].key)) ASSERT_EQ(fast[p], plain[p]) << "at " << p;
        else ASSERT_FALSE(wanted_key(fast[p].key)) << "at " << p;
      }
      const auto by_index = [](const Item8& a, const Item8& b) { return a.index < b.index; };
      std::sort(left.begin(), left.end(), by_index);
      std::sort(left_plain.begin(), left_plain.end(), by_index);
      ASSERT_EQ(left, left_plain);
    }
  }
}

}  // namespace
}  // namespace tv
