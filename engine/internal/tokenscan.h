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

// The kWords tokens of a phrase from 64-byte masks (SimdBytes::Alnum): a
// token of ASCII letters and digits whose ends are ASCII bytes is taken
// from the mask bits; one that meets a byte above 127, an apostrophe or a
// hyphen is read by NextWordsToken from its start (or from that byte, when
// it comes first). So both give the same tokens at every level.
template <Simd kLevel>
class WordTokens {
 public:
  // Starts on p[0..n), readable 64 bytes past n. Cost: one block's masks.
  void Start(const char* p, size_t n) {
    p_ = p;
    n_ = n;
    at_ = 0;
    Load(0);
  }

  // Returns the start of the next token (n when there is none) and sets
  // *end to its end. Cost: amortized O(64-byte blocks passed + 1), and
  // NextWordsToken's for a token that meets a joiner or a byte above 127.
  size_t Next(size_t* end) {
    while (at_ < n_) {
      if (at_ - block_ >= 64) Load(at_);
      const uint64_t ahead = ~0ull << (at_ - block_);
      const uint64_t marked = (alnum_ | joins_) & ahead;
      if (marked == 0) {  // separators to the block's end
        at_ = block_ + 64;
        continue;
      }
      const unsigned s = static_cast<unsigned>(__builtin_ctzll(marked));
      if (joins_ >> s & 1) return Slow(block_ + s, end);
      const uint64_t stops = ~alnum_ & (~0ull << s);  // bytes past n are stops
      if (stops == 0) {  // the token runs on into the next block
        if (s == 0) return Slow(block_, end);
        at_ = block_ + s;
        Load(at_);
        continue;
      }
      const unsigned e = static_cast<unsigned>(__builtin_ctzll(stops));
      if (joins_ >> e & 1) return Slow(block_ + s, end);
      at_ = *end = block_ + e;
      return block_ + s;
    }
    return *end = n_;
  }

 private:
  // Takes the masks of the 64 bytes at p_[pos] (pos <= n_), none past n_.
  void Load(size_t pos) {
    block_ = pos;
    alnum_ = SimdBytes<kLevel>::Alnum(p_ + pos, &joins_);
    if (n_ - pos < 64) {
      const uint64_t in = ~(~0ull << (n_ - pos));
      alnum_ &= in;
      joins_ &= in;
    }
  }

  // The next token from pos on, a character at a time.
  size_t Slow(size_t pos, size_t* end) {
    pos = NextWordsToken(p_, pos, n_, end);
    at_ = *end;
    return pos;
  }

  const char* p_ = nullptr;
  size_t n_ = 0, at_ = 0;
  size_t block_ = 0;                // the first byte the masks are of
  uint64_t alnum_ = 0, joins_ = 0;  // its ASCII letters and digits; its joiners and bytes above 127
};

// Returns the number of kWords tokens of p[0..n) (readable 64 bytes past
// n), as WordTokens gives them: from the masks' runs of ASCII letters and
// digits, or by WordTokens where the phrase holds a joiner or a byte above
// 127. Changes nothing. Cost: O(n / 64), and WordTokens' for such phrases.
template <Simd kLevel>
size_t CountWordsTokens(const char* p, size_t n) {
  size_t count = 0;
  uint64_t before = 0;  // bit 0: the byte before the block is a letter or digit
  for (size_t pos = 0; pos < n; pos += 64) {
    uint64_t joins;
    uint64_t alnum = SimdBytes<kLevel>::Alnum(p + pos, &joins);
    if (n - pos < 64) {
      const uint64_t in = ~(~0ull << (n - pos));
      alnum &= in;
      joins &= in;
    }
    if (joins != 0) {
      WordTokens<kLevel> tokens;
      tokens.Start(p, n);
      size_t end = 0;
      for (count = 0; tokens.Next(&end) < n;) ++count;
      return count;
    }
    count += BitCount<kLevel>(alnum & ~((alnum << 1) | before));
    before = alnum >> 63;
  }
  return count;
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

// The tokens of one phrase after another under one rule, the masks of
// kSpaces and kWords at level kLevel.
template <Simd kLevel>
class TokenScannerAt {
 public:
  // Throws as WordBreaks() for kDictionary.
  explicit TokenScannerAt(TTokenRule rule) : rule_(rule) {
    if (rule == TTokenRule::kDictionary) breaks_.emplace();
  }

  // Starts on p[0..n), which must stay readable until the last Next(), and
  // for kSpaces and kWords kTextPad bytes past n. Cost: O(1), O(n) for
  // kDictionary.
  void Start(const char* p, size_t n) {
    if (breaks_) breaks_->Start(p, n);
    if (rule_ == TTokenRule::kSpaces) spaces_ = SpaceWords<kLevel>(p, n);
    if (rule_ == TTokenRule::kWords) words_.Start(p, n);
  }

  // Returns the start of the next token (n when there is none) and sets
  // *end to its end. Cost: amortized O(token and the bytes before it).
  size_t Next(size_t* end) {
    if (breaks_) return breaks_->Next(end);
    if (rule_ == TTokenRule::kSpaces) return spaces_.Next(end);
    return words_.Next(end);
  }

 private:
  TTokenRule rule_;
  std::optional<WordBreaks> breaks_;
  SpaceWords<kLevel> spaces_{nullptr, 0};
  WordTokens<kLevel> words_;
};

// The scanner at the plain level, for a phrase at a time.
class TokenScanner : public TokenScannerAt<Simd::kPlain> {
 public:
  using TokenScannerAt::TokenScannerAt;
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
