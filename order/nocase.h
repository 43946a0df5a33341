// The one order of the system: byte order after upper-casing a to z, with a
// string ending at its first byte 0; interning and ranking strings in it, and
// sorting them with the one sort (order/quicksort.h).
//
// Comparisons on big arrays are made on integer ranks: NoCaseInterner gives
// every distinct string (up to case and to what follows a byte 0) an id, and
// RankNoCase() numbers the ids' strings in the order, so that comparing two
// ranks gives the sign NoCaseCompare would give for the strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "order/interntable.h"
#include "order/quicksort.h"
#include "platform/bigalloc.h"
#include "platform/lines.h"

namespace tv {

// Returns 0 when `a` and `b` are equal ignoring the case of a to z, negative
// when `a` sorts first, positive when `b` does: the difference of the first
// differing bytes after upper-casing a to z, as unsigned values. A byte 0
// ends a string. Cost: O(length of the common prefix).
int NoCaseCompare(std::string_view a, std::string_view b);

// Returns `c` with a to z upper-cased: the one case fold of the order.
inline unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

struct FoldedString;  // a string's hash and folded head (nocase.cpp)

// Interns strings by their class under NoCaseCompare. Holds views: the bytes
// belong to the caller and must outlive the interner.
class NoCaseInterner {
 public:
  NoCaseInterner();

  // Makes room for `n` classes without growing. Cost: O(n) memory.
  void Reserve(size_t n);

  // Returns the id of the class of `s`; ids are dense, in order of first
  // appearance. Amortized O(|s|).
  uint32_t Intern(std::string_view s);

  // Intern() for s[0..n), ids into ids[0..n), each string readable up to 8
  // bytes past its end; faster on big tables.
  void InternPaddedBatch(const std::string_view* s, size_t n, uint32_t* ids);

  // Number of ids given out.
  uint32_t size() const { return table_.size(); }

  // Returns the first string seen of each class, by id, leaving the
  // interner unusable (to be dropped).
  BigVector<std::string_view> TakeReps() { return std::move(table_.key().reps); }

 private:
  // A key of the table (order/interntable.h): a string's class, by its
  // first 16 folded bytes and length; longer strings compare the rest with
  // their first string. Its functions are in nocase.cpp, the one user.
  struct Key {
    struct Slot {
      uint64_t head;    // bytes 0 to 7, folded and zero-padded
      uint64_t second;  // bytes 8 to 15, the same way
      uint32_t id;      // kNoId when free
      uint32_t len;     // length up to the first byte 0
    };
    struct Probe;
    uint64_t Hash(const Probe& p) const;
    uint64_t Hash(const Slot& s) const;
    bool Equal(const Slot& s, const Probe& p) const;
    Slot Make(const Probe& p, uint32_t id) const;

    BigVector<std::string_view> reps;  // the first string of each class
  };
  uint32_t Find(std::string_view s, const FoldedString& f);

  InternTable<Key> table_;
};

// Returns the rank of each a[i]: ranks follow NoCaseCompare (equal strings
// share one), the class of the empty string is rank 0 whether or not it is
// among them, the others count from 1. Cost: O(n log n) comparisons of 16
// folded bytes, on two threads for big inputs; strings that tie on 16 bytes
// in a big bucket read their next 16 once each, in a small one compare the
// rest byte block by block. 24 bytes a string while sorting. Faster on
// PaddedViews, whose ends need no checks.
BigVector<uint32_t> RankNoCase(std::span<const std::string_view> a);
BigVector<uint32_t> RankNoCase(PaddedViews a);

// One string's place in the sort: its rank (RankNoCase) and its index in the
// input.
struct RankedIndex {
  uint32_t key;
  uint32_t index;
};

// Returns the indexes of a[] with their ranks, in the order QuickSortNoCase
// leaves the strings. Cost: RankNoCase plus the quicksort on 8-byte items.
BigVector<RankedIndex> SortedIndexes(std::span<const std::string_view> a,
                                     size_t parallel_min = kParallelSortMin);
BigVector<RankedIndex> SortedIndexes(PaddedViews a, size_t parallel_min = kParallelSortMin);

// Sorts `a` into the order QuickSortNoCase leaves for strings, moving
// (*companion)[i] with a[i] when `companion` is given. Cost: O(total bytes +
// n log n).
void SortNoCase(std::vector<std::string_view>& a, std::vector<int32_t>* companion = nullptr,
                size_t parallel_min = kParallelSortMin);

}  // namespace tv
