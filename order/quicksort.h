// The one sort of the system: QuickSortNoCase, a quicksort over integer keys
// whose comparisons and swaps are exactly those of the plain string
// quicksort, so that equal keys end in the same order as there.
#pragma once

#include <cstddef>
#include <limits>
#include <thread>

#include "order/internal/quicksort_impl.h"
#include "platform/parallel.h"

namespace tv {

// Default size below which QuickSortNoCase does not hand a sub-range to
// another thread.
constexpr size_t kParallelSortMin = size_t{1} << 16;

// Sorts a[0..n) by the member `key` with exactly the comparisons and swaps of
// the system's quicksort: pivot = copy of the middle key ((lo + hi) div 2),
// scan i up while a[i] < pivot and j down while pivot < a[j], swap when
// i <= j (also i == j), then sort [lo, j] and [i, hi]. Everything else in T
// moves with its key. A sub-range whose keys are all equal takes the fixed
// order the steps give it without being compared. Sub-ranges of at least
// `parallel_min` elements may go to other threads, one per core at most,
// taking them from a shared stack; the result is the same. Throws
// std::bad_alloc (a unchanged) when the stack cannot be made. Recursion depth
// is O(log n). Cost: O(n log n) expected, O(n^2) worst case; a few KiB.
//
// With `wanted`, a sub-range whose keys all lie in [lo, hi] is left as it
// is when wanted(lo, hi) is false: the elements of the keys that wanted
// is true for end exactly where and in the order the whole sort puts them;
// the others end in the rest of the places, in no set order. wanted(lo, hi)
// must be true when an element of a wanted key may lie in the span.
template <class T, class Wanted>
void QuickSortNoCase(T* a, size_t n, size_t parallel_min, const Wanted& wanted) {
  if (n < 2) return;
  using K = decltype(T::key);
  const detail::Range<K> all{0, static_cast<std::ptrdiff_t>(n) - 1, std::numeric_limits<K>::min(),
                             std::numeric_limits<K>::max()};
  const unsigned workers = UsableCores();
  if (workers < 2 || n < parallel_min) {
    detail::SortSerial(a, all, wanted);
  } else {
    detail::SortOnWorkers(a, all, parallel_min, workers, wanted);
  }
}

// The whole sort: every key wanted.
template <class T>
void QuickSortNoCase(T* a, size_t n, size_t parallel_min = kParallelSortMin) {
  using K = decltype(T::key);
  QuickSortNoCase(a, n, parallel_min, [](K, K) { return true; });
}

}  // namespace tv
