// The workings of QuickSortNoCase (order/quicksort.h); not for direct use.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

namespace tv {

namespace detail {

template <class T>
void SortRange(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi, size_t parallel_min,
               std::atomic<int>* spare) {
  std::thread helper;
  while (lo < hi) {
    const auto pivot = a[lo + (hi - lo) / 2].key;
    std::ptrdiff_t i = lo;
    std::ptrdiff_t j = hi;
    do {
      while (a[i].key < pivot) ++i;
      while (pivot < a[j].key) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // [lo, j] and [i, hi] do not overlap: either may be sorted first, or both
    // at once, with the same result.
    const bool left_smaller = j - lo < hi - i;
    const std::ptrdiff_t small_lo = left_smaller ? lo : i;
    const std::ptrdiff_t small_hi = left_smaller ? j : hi;
    if (left_smaller) lo = i; else hi = j;
    if (!helper.joinable() && static_cast<size_t>(small_hi - small_lo + 1) >= parallel_min) {
      if (spare->fetch_sub(1) > 0) {
        helper = std::thread([=] {
          SortRange(a, small_lo, small_hi, parallel_min, spare);
          spare->fetch_add(1);
        });
        continue;
      }
      spare->fetch_add(1);
    }
    SortRange(a, small_lo, small_hi, parallel_min, spare);
  }
  if (helper.joinable()) helper.join();
}

}  // namespace detail

}  // namespace tv
