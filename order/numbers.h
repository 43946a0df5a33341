// Sorting plain numbers: the lines of a group's words, in file order.
// Unlike QuickSortNoCase no order of equal elements is kept: equal numbers
// are alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tv {

// Sorts a[0..n) ascending; every number must be below 2^bits (bits <= 32).
// Uses scratch[0..n) as the second buffer; its contents are lost. Cost:
// O(n) a pass of at most 11 bits (about bits / 11 passes), a 16 KiB table;
// small arrays are sorted in place.
inline void SortNumbers(uint32_t* a, uint32_t* scratch, size_t n, int bits) {
  if (n < 256) {
    std::sort(a, a + n);
    return;
  }
  const int passes = bits <= 11 ? 1 : bits <= 22 ? 2 : 3;
  const int width = (bits + passes - 1) / passes;
  const uint32_t mask = (uint32_t{1} << width) - 1;
  uint32_t* from = a;
  uint32_t* to = scratch;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * width;
    size_t start[(1 << 11) + 1] = {};
    for (size_t i = 0; i < n; ++i) ++start[(from[i] >> shift & mask) + 1];
    for (uint32_t b = 1; b <= mask; ++b) start[b] += start[b - 1];
    for (size_t i = 0; i < n; ++i) to[start[from[i] >> shift & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::memcpy(a, from, n * sizeof(uint32_t));
}

}  // namespace tv
