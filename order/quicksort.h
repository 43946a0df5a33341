// The one sort of the system: QuickSortNoCase, a quicksort over integer keys
// whose comparisons and swaps are exactly those of the described string
// quicksort, so that equal keys end in the same order as there.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <thread>

#include "order/internal/quicksort_impl.h"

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
// `parallel_min` elements may run on a second thread; the result is the same.
// Recursion depth is O(log n). Cost: O(n log n) expected, O(n^2) worst case;
// no memory beyond the stack.
template <class T>
void QuickSortNoCase(T* a, size_t n, size_t parallel_min = kParallelSortMin) {
  if (n < 2) return;
  const unsigned cores = std::thread::hardware_concurrency();
  std::atomic<int> spare(cores > 1 ? static_cast<int>(cores) * 2 - 1 : 0);
  using K = decltype(T::key);
  detail::SortRange(a, 0, static_cast<std::ptrdiff_t>(n) - 1, std::numeric_limits<K>::min(),
                    std::numeric_limits<K>::max(), parallel_min, &spare);
}

}  // namespace tv
