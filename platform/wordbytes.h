// Word-at-a-time byte helpers: eight bytes in a uint64_t, little-endian (the
// byte at p[k] in bits 8k..8k+7), handled with plain integer arithmetic that
// every 64-bit machine runs fast.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv {

constexpr uint64_t kOnes = 0x0101010101010101ull;   // 1 in every byte
constexpr uint64_t kHighs = 0x8080808080808080ull;  // bit 7 of every byte

// Returns the 8 bytes at p, at any alignment.
inline uint64_t LoadWord(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Returns the first min(n, 8) bytes at p, the others zero; reads nothing
// past p[n - 1].
inline uint64_t LoadWordPartial(const char* p, size_t n) {
  if (n >= 8) return LoadWord(p);
  uint64_t x = 0;
  for (size_t k = 0; k < n; ++k) x |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  return x;
}

// Returns bytes 0..n-1 of x, the others zero (n <= 8).
inline uint64_t KeepLowBytes(uint64_t x, size_t n) {
  return n >= 8 ? x : n == 0 ? 0 : x & (~0ull >> (64 - 8 * n));
}

// Returns the index of the first zero byte of x, or 8 when there is none.
inline unsigned FirstZeroByte(uint64_t x) {
  const uint64_t z = (x - kOnes) & ~x & kHighs;  // exact up to the first zero byte
  return z ? static_cast<unsigned>(__builtin_ctzll(z)) / 8 : 8;
}

// Returns x with bit 7 set in exactly the bytes equal to c, all else zero.
inline uint64_t BytesEqual(uint64_t x, unsigned char c) {
  const uint64_t t = x ^ (c * kOnes);
  return ~(((t & ~kHighs) + ~kHighs) | t) & kHighs;
}

// Upper-cases the bytes a to z of a little-endian block; leaves every other
// byte (those above 127 included) as it is.
inline uint64_t FoldBlock(uint64_t x) {
  const uint64_t low7 = x & ~kHighs;
  const uint64_t ge_a = low7 + 0x1F * kOnes;  // bit 7 set where low7 >= 'a'
  const uint64_t gt_z = low7 + 0x05 * kOnes;  // bit 7 set where low7 > 'z'
  const uint64_t lower = (ge_a ^ gt_z) & ~x & kHighs;
  return x - (lower >> 2);
}

// True when a[0..len) and b[0..len) are equal after FoldBlock.
inline bool FoldedEqual(const char* a, const char* b, size_t len) {
  for (size_t pos = 0; pos < len; pos += 8) {
    const size_t n = std::min<size_t>(8, len - pos);
    if (FoldBlock(LoadWordPartial(a + pos, n)) != FoldBlock(LoadWordPartial(b + pos, n))) return false;
  }
  return true;
}

}  // namespace tv
