// The default word rule: a phrase's words are its maximal runs of bytes
// other than a space (32). The scanners read whole 8-byte blocks, up to 7
// bytes past a phrase's end, so the phrase must lie in a padded buffer (a
// loaded phrase lies in the file buffer, TextLines::bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/wordbytes.h"

namespace tv {

// Bit 7 of each byte of x that is a space (32).
inline uint64_t SpaceBits(uint64_t x) { return BytesEqual(x, ' '); }

// Returns the first position from `pos` on whose byte is not a space, or n.
inline size_t SkipSpaces(const char* p, size_t pos, size_t n) {
  for (; pos < n; pos += 8) {
    const uint64_t other = ~SpaceBits(LoadWord(p + pos)) & kHighs;
    if (other) return std::min(n, pos + static_cast<size_t>(__builtin_ctzll(other)) / 8);
  }
  return n;
}

// Returns the first position from `pos` on whose byte is a space, or n.
inline size_t FindSpace(const char* p, size_t pos, size_t n) {
  for (; pos < n; pos += 8) {
    const uint64_t space = SpaceBits(LoadWord(p + pos));
    if (space) return std::min(n, pos + static_cast<size_t>(__builtin_ctzll(space)) / 8);
  }
  return n;
}

// Number of words (maximal runs of bytes other than 32) in p[0..n).
inline size_t CountWords(const char* p, size_t n) {
  size_t count = 0;
  uint64_t before = kHighs;  // bit 7 set: the byte before the block was a space
  for (size_t pos = 0; pos < n; pos += 8) {
    uint64_t word = ~SpaceBits(LoadWord(p + pos)) & kHighs;
    if (n - pos < 8) word &= ~0ull >> (64 - 8 * (n - pos));
    const uint64_t space = ~word & kHighs;
    // Bit 7 marks a word's first byte; summing the bytes counts them.
    count += static_cast<size_t>(((word & ((space << 8) | (before >> 56))) >> 7) * kOnes >> 56);
    before = space;
  }
  return count;
}

}  // namespace tv
