#include "platform/lines.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

namespace tv {
namespace {

constexpr char kCtrlZ = 26;

// Returns the position of the first LF, CR or byte 26 in p[0..n), or n.
inline size_t FindBreakByte(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrlz = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_cmpeq_epi8(v, ctrlz));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n' || p[i] == '\r' || p[i] == kCtrlZ) return i;
  }
  return n;
}

}  // namespace

size_t CountLineFeeds(const char* p, size_t n) {
  size_t count = 0;
  size_t i = 0;
#ifdef __SSE2__
  // Byte counters: each LF subtracts -1; summed before any can overflow.
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i acc = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, lf));
    }
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

bool SplitTextLines(char* data, size_t n, size_t max_lines,
                    BigVector<std::string_view>& out, size_t* stop) {
  const size_t first = out.size();
  size_t pos = 0;
  while (pos < n && data[pos] != kCtrlZ) {  // a byte 26 at a line's start ends the text
    // Bytes are read at `in` and kept at `keep`; the two part only after a
    // dropped CR, when the rest of the line moves down over it.
    const size_t start = pos;
    size_t in = pos;
    size_t keep = pos;
    for (;;) {
      const size_t at = in + FindBreakByte(data + in, n - in);
      if (keep != in) std::memmove(data + keep, data + in, at - in);
      keep += at - in;
      if (at == n) {  // a last line without a break
        pos = n;
        break;
      }
      const char c = data[at];
      if (c == '\n') {
        pos = at + 1;
        break;
      }
      if (c == '\r') {
        in = at + 1;  // dropped; CR LF ends the line at the LF
        continue;
      }
      // Byte 26 inside the line: the line ends; skip to the next LF.
      const void* lf = std::memchr(data + at, '\n', n - at);
      pos = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) + 1 : n;
      break;
    }
    out.emplace_back(data + start, keep - start);
    if (out.size() - first > max_lines) {
      if (stop != nullptr) *stop = pos;
      return false;
    }
  }
  if (stop != nullptr) *stop = pos;
  return true;
}

}  // namespace tv
