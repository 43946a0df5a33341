// The workings of QuickSortNoCase (order/quicksort.h); not for direct use.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "order/internal/widestops.h"

namespace tv {

namespace detail {

// Elements each side scans at a time in Partition's block phase: at most
// kBlock, and at least kMinBlock, below which the scan loop takes over.
constexpr std::ptrdiff_t kBlock = 128;
constexpr std::ptrdiff_t kMinBlock = 8;
// Blocks of at least kWideMin elements look for stops with AVX-512 where
// the processor has it (WideStops).
constexpr std::ptrdiff_t kWideMin = 16;

// Whether T is an item of 8 bytes whose first 4 are its uint32_t key: the
// stops of such items are found with AVX-512 where the processor has it.
template <class T>
constexpr bool WideItem() {
  if constexpr (sizeof(T) == 8 && std::is_same_v<decltype(T::key), uint32_t> && std::is_standard_layout_v<T>) {
    return offsetof(T, key) == 0;
  }
  return false;
}

// Gathers into off[] the offsets k in [0, len) (len <= kBlock) of the
// elements a[base + step * k] that stop the scan, without branches: those
// not below the pivot from the left (step 1), not above it from the right
// (step -1). Returns their count. Writes up to 8 bytes past the last
// offset (off holds kBlock + 8).
template <int kStep, class T, class K>
inline int GatherStops(const T* a, std::ptrdiff_t base, std::ptrdiff_t len, K pivot, uint8_t* off) {
  if constexpr (WideItem<T>()) {
    if (len >= kWideMin && ChosenSimd() == Simd::kAvx512) {
      return WideStops(reinterpret_cast<const char*>(a), base, len, pivot, kStep > 0, off);
    }
  }
  int n = 0;
#pragma GCC unroll 8  // a few instructions each: unrolled, they overlap
  for (std::ptrdiff_t k = 0; k < len; ++k) {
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
// on each side (splitting what is left between the sides when both need
// one), in parts of the range that the loop has not touched yet, and swaps
// them in pairs; the pairs cannot cross since the left blocks lie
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
  uint8_t left[kBlock + 8], right[kBlock + 8];
  int left_at = 0, left_end = 0, right_at = 0, right_end = 0;
  std::ptrdiff_t left_base = i, right_base = j;
  for (;;) {
    if (left_at == left_end) {
      const std::ptrdiff_t room = j - i + 1;
      const std::ptrdiff_t len = std::min(kBlock, right_at == right_end ? room / 2 : room);
      if (len < kMinBlock) break;
      left_base = i;
      left_at = 0;
      left_end = GatherStops<1>(a, i, len, pivot, left);
      i += len;
    }
    if (right_at == right_end) {
      const std::ptrdiff_t len = std::min(kBlock, j - i + 1);
      if (len < kMinBlock) break;
      right_base = j;
      right_at = 0;
      right_end = GatherStops<-1>(a, j, len, pivot, right);
      j -= len;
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
// comparing. Every scan stops at once, so the sort reverses the range (the
// middle of an odd length stays) and then sorts its two ends of h = n / 2
// elements the same way. Reversing the range is reversing each end and
// swapping the ends; reversing an end and then sorting it, which starts by
// reversing it again, comes to sorting the end's own two ends of h / 2. So
// the order is: sort the four ends of h / 2 of the two ends, swap the ends.
// Cost: O(n log n) moves (about n / 2 swaps on each of log4 n levels), no
// comparisons; recursion depth O(log n).
template <class T>
void SortEqual(T* a, std::ptrdiff_t n) {
  if (n < 2) return;
  const std::ptrdiff_t half = n / 2;
  const std::ptrdiff_t quarter = half / 2;
  if (quarter >= 2) {
    for (T* end : {a, a + half - quarter, a + n - half, a + n - quarter}) SortEqual(end, quarter);
  }
  std::swap_ranges(a, a + half, a + n - half);
}

// A sub-range a[lo..hi] whose keys all lie in [min, max].
template <class K>
struct Range {
  std::ptrdiff_t lo, hi;
  K min, max;
  size_t size() const { return static_cast<size_t>(hi - lo + 1); }
};

// Partitions r (r.lo < r.hi); returns its two sub-ranges, the smaller first.
// They do not overlap: either may be sorted first, or both at once, with the
// same result. Cost: O(r.size()).
template <class T>
std::pair<Range<decltype(T::key)>, Range<decltype(T::key)>> Split(
    T* a, const Range<decltype(T::key)>& r) {
  decltype(T::key) pivot;
  const auto [i, j] = Partition(a, r.lo, r.hi, &pivot);
  const Range<decltype(T::key)> left{r.lo, j, r.min, pivot}, right{i, r.hi, pivot, r.max};
  if (j - r.lo < r.hi - i) return {left, right};
  return {right, left};
}

// Sorts r on this thread: recursion into the smaller sub-range, a loop over
// the larger, SortEqual on a range of one key. Recursion depth O(log n).
template <class T, class Wanted>
void SortSerial(T* a, Range<decltype(T::key)> r, const Wanted& wanted) {
  while (r.lo < r.hi) {
    if (!wanted(r.min, r.max)) return;
    if (r.min == r.max) {
      SortEqual(a + r.lo, r.hi - r.lo + 1);
      return;
    }
    const auto [small, large] = Split(a, r);
    SortSerial(a, small, wanted);
    r = large;
  }
}

// The sub-ranges of one sort waiting for a worker; a stack of fixed capacity.
template <class K>
struct Pending {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Range<K>> ranges;  // reserved before the workers start
  int busy = 0;                  // workers holding a sub-range
};

// Pushes r for any worker to take; returns false, changing nothing, when the
// stack is full. Cost: one lock.
template <class K>
bool Offer(Pending<K>* pending, const Range<K>& r) {
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->ranges.size() == pending->ranges.capacity()) return false;
    pending->ranges.push_back(r);
  }
  pending->changed.notify_one();
  return true;
}

// Sorts r: while it has at least parallel_min elements, splits it, offers
// the smaller sub-range to the workers (sorting it here when it is below
// parallel_min or the stack is full) and goes on with the larger.
template <class T, class Wanted>
void SortShared(T* a, Range<decltype(T::key)> r, size_t parallel_min,
                Pending<decltype(T::key)>* pending, const Wanted& wanted) {
  while (r.lo < r.hi && r.min != r.max && r.size() >= parallel_min && wanted(r.min, r.max)) {
    const auto [small, large] = Split(a, r);
    if (small.size() < parallel_min || !Offer(pending, small)) SortSerial(a, small, wanted);
    r = large;
  }
  SortSerial(a, r, wanted);
}

// One worker: takes sub-ranges off the stack and sorts them; returns when the
// stack is empty and no worker holds a sub-range (none can be pushed then).
template <class T, class Wanted>
void Work(T* a, size_t parallel_min, Pending<decltype(T::key)>* pending, const Wanted& wanted) {
  std::unique_lock<std::mutex> lock(pending->mutex);
  for (;;) {
    pending->changed.wait(lock, [&] { return !pending->ranges.empty() || pending->busy == 0; });
    if (pending->ranges.empty()) return;
    const Range<decltype(T::key)> r = pending->ranges.back();
    pending->ranges.pop_back();
    ++pending->busy;
    lock.unlock();
    SortShared(a, r, parallel_min, pending, wanted);
    lock.lock();
    if (--pending->busy == 0 && pending->ranges.empty()) pending->changed.notify_all();
  }
}

// Sorts `all` with this thread and up to workers - 1 more sharing one stack
// of sub-ranges; with fewer threads when no more can be started. Throws
// std::bad_alloc before any sorting when out of memory.
template <class T, class Wanted>
void SortOnWorkers(T* a, const Range<decltype(T::key)>& all, size_t parallel_min,
                   unsigned workers, const Wanted& wanted) {
  Pending<decltype(T::key)> pending;
  pending.ranges.reserve(64 + 4 * size_t{workers});
  pending.ranges.push_back(all);
  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  for (unsigned w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back([a, parallel_min, &pending, &wanted] { Work(a, parallel_min, &pending, wanted); });
    } catch (const std::system_error&) {
      break;
    }
  }
  Work(a, parallel_min, &pending, wanted);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace detail

}  // namespace tv
