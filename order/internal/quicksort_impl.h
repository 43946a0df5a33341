// The workings of QuickSortNoCase (order/quicksort.h); not for direct use.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>

namespace tv {

namespace detail {

// Elements each side scans at a time in Partition's block phase.
constexpr std::ptrdiff_t kBlock = 128;

// Gathers into off[n..] the offsets k in [0, kBlock) of the elements a[base
// + step * k] that stop the scan, without branches: those not below the
// pivot from the left (step 1), not above it from the right (step -1).
// Returns the new count.
template <int kStep, class T, class K>
inline int GatherStops(const T* a, std::ptrdiff_t base, K pivot, uint8_t* off, int n) {
  for (int k = 0; k < kBlock; ++k) {
    off[n] = static_cast<uint8_t>(k);
    const K key = a[base + kStep * k].key;
    n += kStep > 0 ? !(key < pivot) : !(pivot < key);
  }
  return n;
}

// Partitions a[lo..hi] (lo < hi) around a copy of the key at lo + (hi - lo)
// / 2 with exactly the swaps of the scan-and-swap loop; returns where its i
// and j end: a[lo..j] holds keys <= the pivot, a[i..hi] keys >= it, and
// between them at most one element, equal to it. Returns the pivot in
// *pivot_out. Cost: O(hi - lo); no branches on keys in the block phase.
//
// The loop swaps the k-th element from the left that is not below the pivot
// with the k-th from the right that is not above it, for as long as the two
// have not crossed. The block phase finds those elements a block at a time
// on each side, in parts of the range that the loop has not touched yet, and
// swaps them in pairs; the pairs cannot cross since the left blocks lie
// below the right ones. It then hands the loop the state it would have
// reached itself: i on the first stop not yet swapped from the left (or the
// first element not scanned), j likewise, inside the scans; every element
// skipped on the way would have been skipped by the scans.
template <class T>
std::pair<std::ptrdiff_t, std::ptrdiff_t> Partition(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi,
                                                    decltype(T::key)* pivot_out) {
  using K = decltype(T::key);
  const K pivot = a[lo + (hi - lo) / 2].key;
  *pivot_out = pivot;
  std::ptrdiff_t i = lo;  // first element not scanned from the left
  std::ptrdiff_t j = hi;  // first element not scanned from the right
  uint8_t left[kBlock], right[kBlock];
  int left_at = 0, left_end = 0, right_at = 0, right_end = 0;
  std::ptrdiff_t left_base = i, right_base = j;
  for (;;) {
    if (left_at == left_end) {
      if (j - i + 1 < kBlock) break;
      left_base = i;
      left_at = 0;
      left_end = GatherStops<1>(a, i, pivot, left, 0);
      i += kBlock;
    }
    if (right_at == right_end) {
      if (j - i + 1 < kBlock) break;
      right_base = j;
      right_at = 0;
      right_end = GatherStops<-1>(a, j, pivot, right, 0);
      j -= kBlock;
    }
    const int pairs = std::min(left_end - left_at, right_end - right_at);
    for (int k = 0; k < pairs; ++k) {
      std::swap(a[left_base + left[left_at + k]], a[right_base - right[right_at + k]]);
    }
    left_at += pairs;
    right_at += pairs;
  }
  if (left_at < left_end) i = left_base + left[left_at];
  if (right_at < right_end) j = right_base - right[right_at];
  do {
    while (a[i].key < pivot) ++i;
    while (pivot < a[j].key) --j;
    if (i <= j) {
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  return {i, j};
}

// Does to a[0..n) whose keys are all equal what the sort does, without
// comparing: every scan stops at once, so the partition swaps a[k] with
// a[n - 1 - k] for all k (reverses the range; the middle of an odd length
// swaps with itself) and leaves two halves of n / 2 elements each, at both
// ends, sorted the same way. Cost: O(n log n) moves, recursion depth
// O(log n).
template <class T>
void SortEqual(T* a, std::ptrdiff_t n) {
  while (n >= 2) {
    std::reverse(a, a + n);
    const std::ptrdiff_t half = n / 2;
    SortEqual(a + n - half, half);
    n = half;
  }
}

// Sorts a[lo..hi], whose keys all lie in [min, max]; a range of one key is
// sorted by SortEqual.
template <class T>
void SortRange(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi, decltype(T::key) min,
               decltype(T::key) max, size_t parallel_min, std::atomic<int>* spare) {
  using K = decltype(T::key);
  std::thread helper;
  while (lo < hi) {
    if (min == max) {
      SortEqual(a + lo, hi - lo + 1);
      break;
    }
    K pivot;
    const auto [i, j] = Partition(a, lo, hi, &pivot);
    // [lo, j] holds keys in [min, pivot], [i, hi] keys in [pivot, max]; they
    // do not overlap: either may be sorted first, or both at once, with the
    // same result.
    const bool left_smaller = j - lo < hi - i;
    const std::ptrdiff_t small_lo = left_smaller ? lo : i;
    const std::ptrdiff_t small_hi = left_smaller ? j : hi;
    const K small_min = left_smaller ? min : pivot;
    const K small_max = left_smaller ? pivot : max;
    if (left_smaller) {
      lo = i;
      min = pivot;
    } else {
      hi = j;
      max = pivot;
    }
    if (!helper.joinable() && static_cast<size_t>(small_hi - small_lo + 1) >= parallel_min) {
      if (spare->fetch_sub(1) > 0) {
        helper = std::thread([=] {
          SortRange(a, small_lo, small_hi, small_min, small_max, parallel_min, spare);
          spare->fetch_add(1);
        });
        continue;
      }
      spare->fetch_add(1);
    }
    SortRange(a, small_lo, small_hi, small_min, small_max, parallel_min, spare);
  }
  if (helper.joinable()) helper.join();
}

}  // namespace detail

}  // namespace tv
