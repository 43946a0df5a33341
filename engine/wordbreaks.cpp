// WordBreaks: the dictionary tokens of a phrase, from ICU's word break
// iterator over the phrase's UTF-8 bytes (its boundaries are byte offsets).
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <new>

#include "engine/internal/tokenscan.h"
#include "platform/errors.h"

namespace tv {
namespace {

// Throws for a failure of ICU.
void Check(UErrorCode status, const char* what) {
  // Tested first because U_FAILURE is also true for this code, which would turn it into an Error.
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) throw Error(std::string(what) + ": " + u_errorName(status));
}

}  // namespace

WordBreaks::WordBreaks() {
  UErrorCode status = U_ZERO_ERROR;
  it_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
  Check(status, "ICU's word break iterator");
}

WordBreaks::~WordBreaks() {
  ubrk_close(it_);
  utext_close(text_);
}

// Valid input is read in place, so `p` must stay alive while Next() is called; only input with
// invalid bytes is copied.
void WordBreaks::Start(const char* p, size_t n) {
  p_ = p;
  n_ = n;
  size_t bad = FirstInvalidByte(std::string_view(p, n));
  if (bad < n) {
    letters_.assign(p, n);
    while (bad < n) {
      size_t i = bad;
      UChar32 cp;
      U8_NEXT(letters_.data(), i, n, cp);
      // As many letters as bytes go in, so offsets in the copy are still offsets in the caller's
      // phrase.
      letters_.replace(bad, i - bad, i - bad, 'a');
      bad = i + FirstInvalidByte(std::string_view(letters_).substr(i));
    }
    p_ = letters_.data();
  }
  StartPiece(0);
}

void WordBreaks::StartPiece(size_t from) {
  size_t to = n_;
  if (n_ - from > kPieceBytes) {
    to = from + kPieceBytes;
    // Looks back up to 256 bytes for a space, so that the cut splits no word; failing that, the
    // cut only keeps characters whole.
    size_t space = to;
    while (space > to - 256 && p_[space] != ' ') --space;
    if (p_[space] == ' ') {
      to = space;
    } else {
      while ((static_cast<unsigned char>(p_[to]) & 0xC0) == 0x80) --to;  // a character's first byte
    }
  }
  piece_ = from;
  piece_end_ = to;
  at_ = 0;
  UErrorCode status = U_ZERO_ERROR;
  text_ = utext_openUTF8(text_, p_ + from, static_cast<int64_t>(to - from), &status);
  // ICU calls do nothing once `status` holds a failure, so one check covers both.
  ubrk_setUText(it_, text_, &status);
  Check(status, "ICU's word break iterator");
}

// Boundaries count from the piece's start, so `piece_` is added. For "a b" they are 1, 2, 3: [0,1)
// and [2,3) are returned, the space skipped. A start equal to the phrase's length means no more
// tokens.
size_t WordBreaks::Next(size_t* end) {
  for (;;) {
    const int32_t b = ubrk_next(it_);
    if (b == UBRK_DONE) {
      if (piece_end_ == n_) break;
      StartPiece(piece_end_);
      continue;
    }
    const int32_t a = at_;
    at_ = b;
    if (ubrk_getRuleStatus(it_) >= UBRK_WORD_NONE_LIMIT) {
      *end = piece_ + static_cast<size_t>(b);
      return piece_ + static_cast<size_t>(a);
    }
  }
  *end = n_;
  return n_;
}

}  // namespace tv
