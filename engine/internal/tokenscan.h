// The token scanner of the grouping options (engine/tokens.h): where the
// tokens of a phrase begin and end under each rule. For the engine's own
// files only.
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/options.h"
#include "engine/spaces.h"
#include "platform/wordbytes.h"

struct UBreakIterator;
struct UText;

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

// The kDictionary tokens of a phrase: the segments of ICU's word break
// iterator (root locale: UAX #29, with ICU's dictionaries for Chinese,
// Japanese, Thai, Lao, Khmer and Burmese) whose rule status is not
// UBRK_WORD_NONE, that is numbers, letters, kana and ideographs. A byte
// that is not part of valid UTF-8 reads as one letter (a), so that it joins
// the letters around it as under kWords. A phrase longer than kPieceBytes
// is read a piece at a time, each cut at a space near its end where there
// is one. Not for use by two threads at once (the iterator keeps state).
class WordBreaks {
 public:
  static constexpr size_t kPieceBytes = size_t{1} << 20;

  // Opens the iterator; throws Error when ICU cannot, std::bad_alloc.
  // Cost: about 20 microseconds.
  WordBreaks();
  ~WordBreaks();
  WordBreaks(const WordBreaks&) = delete;
  WordBreaks& operator=(const WordBreaks&) = delete;

  // Starts on p[0..n), which must stay readable until the last Next().
  // Cost: O(n) to find bytes that are not UTF-8 (a copy when there are).
  void Start(const char* p, size_t n);

  // Returns the start of the next token (n when there is none) and sets
  // *end to its end. Cost: amortized O(token), the dictionaries' lookups.
  size_t Next(size_t* end);

 private:
  void StartPiece(size_t from);

  UBreakIterator* it_ = nullptr;
  UText* text_ = nullptr;
  std::string letters_;  // a phrase with bytes that are not UTF-8, each as 'a'
  const char* p_ = nullptr;
  size_t n_ = 0;
  size_t piece_ = 0, piece_end_ = 0;  // the piece the iterator reads
  int32_t at_ = 0;                    // its last boundary, from the piece's start
};

// The tokens of one phrase after another under one rule.
class TokenScanner {
 public:
  // Throws as WordBreaks() for kDictionary.
  explicit TokenScanner(TTokenRule rule) : rule_(rule) {
    if (rule == TTokenRule::kDictionary) breaks_.emplace();
  }

  // Starts on p[0..n), which must stay readable until the last Next(), and
  // for kSpaces and kWords kTextPad bytes past n. Cost: O(1), O(n) for
  // kDictionary.
  void Start(const char* p, size_t n) {
    p_ = p;
    n_ = n;
    at_ = 0;
    if (breaks_) breaks_->Start(p, n);
    if (rule_ == TTokenRule::kSpaces) spaces_ = SpaceWords<Simd::kPlain>(p, n);
  }

  // Returns the start of the next token (n when there is none) and sets
  // *end to its end. Cost: amortized O(token and the bytes before it).
  size_t Next(size_t* end) {
    if (breaks_) return breaks_->Next(end);
    if (rule_ == TTokenRule::kSpaces) return spaces_.Next(end);
    const size_t pos = NextWordsToken(p_, at_, n_, end);
    at_ = *end;
    return pos;
  }

 private:
  TTokenRule rule_;
  std::optional<WordBreaks> breaks_;
  SpaceWords<Simd::kPlain> spaces_{nullptr, 0};  // kSpaces: 64 bytes at a time
  const char* p_ = nullptr;
  size_t n_ = 0, at_ = 0;
};

// Returns the offset of the first byte of `s` that is not part of valid
// UTF-8, or |s| when there is none. Cost: O(|s|).
inline size_t FirstInvalidByte(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    UChar32 cp;
    U8_NEXT(s.data(), i, s.size(), cp);
    if (cp < 0) return start;
  }
  return s.size();
}

// Returns whether `s` is valid UTF-8. Cost: O(|s|).
inline bool IsValidUtf8(std::string_view s) { return FirstInvalidByte(s) == s.size(); }

}  // namespace tv
