// The token scanner of the grouping options (engine/tokens.h): where the
// tokens of a phrase begin and end under each rule. For the engine's own
// files only.
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/options.h"
#include "engine/spaces.h"
#include "platform/wordbytes.h"

namespace tv {

// Letters, marks and numbers: what a kWords token is made of.
constexpr uint32_t kTokenCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;

// What an ASCII byte is to the kWords rule.
enum : unsigned char { kSeparator, kTokenByte, kJoiner, kNonAscii };

struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (int c = 0; c < 256; ++c) {
      of[c] = c >= 0x80                                                     ? kNonAscii
              : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? kTokenByte
              : c == '\'' || c == '-'                                       ? kJoiner
                                                                            : kSeparator;
    }
  }
};
constexpr ByteClasses kByteClass;

// The character at p[pos] (pos < n) under kWords: returns its length in
// bytes and sets *kind to kTokenByte, kJoiner or kSeparator.
inline size_t CharAt(const char* p, size_t pos, size_t n, unsigned char* kind) {
  const unsigned char c = static_cast<unsigned char>(p[pos]);
  const unsigned char k = kByteClass.of[c];
  if (k != kNonAscii) {
    *kind = k;
    return 1;
  }
  size_t i = pos;
  UChar32 cp;
  U8_NEXT(p, i, n, cp);
  if (cp < 0) {
    *kind = kTokenByte;  // invalid bytes count as letters
  } else if (cp == 0x2019) {
    *kind = kJoiner;
  } else {
    *kind = (U_GET_GC_MASK(cp) & kTokenCategories) != 0 ? kTokenByte : kSeparator;
  }
  return i - pos;
}

// Bit 7 of each byte of x that is an ASCII letter or digit.
inline uint64_t AsciiAlnumBits(uint64_t x) {
  const uint64_t y = x & ~kHighs;  // 7 bits a byte: no carry crosses bytes below
  const auto in = [](uint64_t v, unsigned char lo, unsigned char hi) {
    return (v + (0x80 - lo) * kOnes) & ~(v + (0x7F - hi) * kOnes);
  };
  return (in(y | 0x20 * kOnes, 'a', 'z') | in(y, '0', '9')) & ~x & kHighs;
}

// NextToken under kWords: returns the start of the first token of
// p[pos..n) (n when none) and sets *end to its end. Reads whole 8-byte
// blocks, up to 7 bytes past p[n - 1].
inline size_t NextWordsToken(const char* p, size_t pos, size_t n, size_t* end) {
  unsigned char kind = kSeparator;
  while (pos < n) {
    const size_t len = CharAt(p, pos, n, &kind);
    if (kind == kTokenByte) break;
    pos += len;
  }
  size_t e = pos;
  while (e < n) {
    // ASCII letters and digits a block at a time.
    const uint64_t other = ~AsciiAlnumBits(LoadWord(p + e)) & kHighs;
    if (other == 0) {
      e += 8;
      continue;
    }
    e += static_cast<size_t>(__builtin_ctzll(other)) / 8;
    if (e >= n) break;
    const size_t len = CharAt(p, e, n, &kind);
    if (kind == kTokenByte) {
      e += len;
      continue;
    }
    if (kind == kJoiner && e + len < n) {
      unsigned char next;
      CharAt(p, e + len, n, &next);
      if (next == kTokenByte) {
        e += len;
        continue;
      }
    }
    break;
  }
  *end = std::min(e, n);
  return pos;
}

// Returns the start of the first token of p[pos..n) under `rule` (n when
// there is none) and sets *end to its end.
inline size_t NextToken(const char* p, size_t pos, size_t n, TTokenRule rule, size_t* end) {
  if (rule == TTokenRule::kSpaces) {
    pos = SkipSpaces(p, pos, n);
    *end = FindSpace(p, pos, n);
    return pos;
  }
  return NextWordsToken(p, pos, n, end);
}

// Returns whether `s` is valid UTF-8. Cost: O(|s|).
inline bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 cp;
    U8_NEXT(s.data(), i, s.size(), cp);
    if (cp < 0) return false;
  }
  return true;
}

}  // namespace tv
