// The block partition's search for stops (order/internal/quicksort_impl.h)
// with AVX-512, for items of 8 bytes whose first 4 are a uint32_t key (the
// store's words, RankedIndex): 8 items a step, whole sorts 5% faster on
// this list. (AVX2, 4 items a step, gained nothing over the plain loop.)
// For the order's own files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

namespace tv::detail {

// Writes to off[0..) the offsets k in [0, len) (len <= 255) of the items
// at items + 8 * (base + k) (left) or items + 8 * (base - k) (not left)
// whose key stops the scan: not below `pivot` from the left, not above it
// from the right, ascending; returns their count. Writes up to 8 bytes
// past the last offset (off holds len + 8 bytes) and reads no item
// outside the block. Call only where ChosenSimd() is kAvx512. Cost: a few
// instructions a step of 8 items, one item at a time past the last step.
int WideStops(const char* items, std::ptrdiff_t base, std::ptrdiff_t len, uint32_t pivot, bool left, uint8_t* off);

}  // namespace tv::detail
