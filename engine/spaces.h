// The default word rule: a phrase's words are its maximal runs of bytes
// other than a space (32). The scanners read whole blocks (8 bytes, or 64
// for those of a Simd level), up to 63 bytes past a phrase's end, so the
// phrase must lie in a padded buffer (a loaded phrase lies in the file
// buffer, TextLines::bytes, padded with kTextPad bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/simd.h"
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

// Bit k set where p[pos + k] (k < 64) is a space or lies past p[n - 1]:
// the separators of the 64-byte block at p[pos] (pos < n).
template <Simd kLevel>
inline uint64_t SpaceBlock(const char* p, size_t pos, size_t n) {
  const uint64_t space = SimdBytes<kLevel>::Equal(p + pos, ' ');
  return n - pos >= 64 ? space : space | ~0ull << (n - pos);
}

// Number of set bits of x, without the POPCNT instruction at the plain level.
template <Simd kLevel>
inline unsigned BitCount(uint64_t x) {
  if constexpr (kLevel != Simd::kPlain) return static_cast<unsigned>(__builtin_popcountll(x));
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  return static_cast<unsigned>(((x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full) * kOnes >> 56);
}

// Number of words (maximal runs of bytes other than 32) in p[0..n).
// Cost: O(n / 64).
template <Simd kLevel>
inline size_t CountWords(const char* p, size_t n) {
  size_t count = 0;
  uint64_t before = 1;  // bit 0: the byte before the block is a space
  for (size_t pos = 0; pos < n; pos += 64) {
    const uint64_t space = SpaceBlock<kLevel>(p, pos, n);
    count += BitCount<kLevel>(~space & ((space << 1) | before));
    before = space >> 63;
  }
  return count;
}

// The words of p[0..n) one at a time: those of the 64-byte space masks
// (SpaceBlock), taken in order.
template <Simd kLevel>
class SpaceWords {
 public:
  SpaceWords(const char* p, size_t n) : p_(p), n_(n) {}

  // Returns the start of the next word (n when there is none) and sets
  // *end to its end. Cost: amortized O(64-byte blocks passed + 1).
  size_t Next(size_t* end) {
    for (;;) {
      if (open_) {
        if (past_ != 0) {
          *end = block_ + static_cast<size_t>(__builtin_ctzll(past_));
          past_ &= past_ - 1;
          open_ = false;
          return start_;
        }
      } else if (first_ != 0) {
        start_ = block_ + static_cast<size_t>(__builtin_ctzll(first_));
        first_ &= first_ - 1;
        open_ = true;
        continue;
      }
      // This block is done: the next one, or the end.
      block_ = loaded_ ? block_ + 64 : 0;
      loaded_ = true;
      if (block_ >= n_) {
        block_ = n_;
        if (!open_) return *end = n_;
        open_ = false;  // a word runs to n, a multiple of 64
        *end = n_;
        return start_;
      }
      const uint64_t space = SpaceBlock<kLevel>(p_, block_, n_);
      const uint64_t after_space = (space << 1) | before_;
      first_ = ~space & after_space;
      past_ = space & ~after_space;
      before_ = space >> 63;
    }
  }

 private:
  const char* p_;
  size_t n_;
  size_t block_ = 0;      // the block whose bits are being taken
  bool loaded_ = false;   // a block was loaded
  uint64_t first_ = 0;    // its words' first bytes not yet taken
  uint64_t past_ = 0;     // the bytes after its words' last, not yet taken
  uint64_t before_ = 1;   // the byte before the next block is a space
  bool open_ = false;     // a word began at start_ and has not ended
  size_t start_ = 0;
};

// Calls fn(start, end) for each word p[start..end) of p[0..n), in order.
// Cost: O(n / 64 + words).
template <Simd kLevel, class Fn>
inline void ForEachWord(const char* p, size_t n, Fn&& fn) {
  SpaceWords<kLevel> words(p, n);
  size_t end = 0;
  for (size_t start = words.Next(&end); start < n; start = words.Next(&end)) fn(start, end);
}

}  // namespace tv
