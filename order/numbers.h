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

// Sorts a[0..n) ascending; every number must be below 2^bits (bits <= 32)
// and n below 2^32. Uses scratch[0..n) as the second buffer; its contents
// are lost. Cost: one read counting every pass's digits, then a move of
// the numbers a pass of at most 11 bits (about bits / 11 passes; a pass
// whose digit is the same in all is skipped), 8 KiB a pass of counts;
// small arrays are sorted in place.
inline void SortNumbers(uint32_t* a, uint32_t* scratch, size_t n, int bits) {
  if (n < 256) {
    std::sort(a, a + n);
    return;
  }
  constexpr int kMostPasses = 3;
  const int passes = bits <= 11 ? 1 : bits <= 22 ? 2 : kMostPasses;
  const int width = (bits + passes - 1) / passes;
  const uint32_t mask = (uint32_t{1} << width) - 1;
  uint32_t start[kMostPasses][(1 << 11) + 1];
  for (int pass = 0; pass < passes; ++pass) std::fill(start[pass], start[pass] + mask + 2, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = a[i];
    ++start[0][(v & mask) + 1];
    if (passes > 1) ++start[1][(v >> width & mask) + 1];
    if (passes > 2) ++start[2][(v >> 2 * width & mask) + 1];
  }
  uint32_t* from = a;
  uint32_t* to = scratch;
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t* const at = start[pass];
    const int shift = pass * width;
    if (at[(from[0] >> shift & mask) + 1] == n) continue;  // one digit throughout: already in order
    for (uint32_t b = 1; b <= mask; ++b) at[b] += at[b - 1];
    for (size_t i = 0; i < n; ++i) to[at[from[i] >> shift & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::memcpy(a, from, n * sizeof(uint32_t));
}

}  // namespace tv
