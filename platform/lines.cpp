#include "platform/lines.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/parallel.h"

namespace tv {
namespace {

constexpr char kCtrlZ = 26;

std::atomic<LineBreak> last_read_break{LineBreak::kNone};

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

LineBreak LastReadLineBreak() { return last_read_break.load(std::memory_order_relaxed); }

void ForgetReadLineBreak() { last_read_break.store(LineBreak::kNone, std::memory_order_relaxed); }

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

namespace {

// Below this many bytes a buffer is split into lines on one thread.
constexpr size_t kParallelLinesBytes = size_t{8} << 20;

// SplitTextLines into out[0..), which has room for min(LF bytes + 1,
// max_lines + 1) lines, each made by make(first byte, length); returns how
// many it wrote.
template <class Line, class Make>
size_t SplitInto(char* data, size_t n, size_t max_lines, Line* out, size_t* stop, const Make& make) {
  size_t count = 0;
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
    out[count++] = make(data + start, keep - start);
    if (count > max_lines) break;
  }
  *stop = pos;
  return count;
}

// SplitTextLines, each line made by make(first byte, length) and appended
// to `out`.
template <class Line, class Make>
bool SplitLinesInto(char* data, size_t n, size_t max_lines, BigVector<Line>& out, size_t* stop, const Make& make) {
  if (LastReadLineBreak() == LineBreak::kNone) {
    if (const char* lf = static_cast<const char*>(std::memchr(data, '\n', n))) {
      last_read_break.store(lf > data && lf[-1] == '\r' ? LineBreak::kCrLf : LineBreak::kLf,
                            std::memory_order_relaxed);
    }
  }
  const size_t first = out.size();
  size_t end = 0;
  // Lines are independent once cut at a line feed: a big buffer is split as
  // two halves on two threads, the second half's lines written after the
  // first half's (as many as its line feeds, which each half counts on its
  // own thread first), and kept only when the first half did not end the
  // text.
  const char* lf = WorkThreads(n, kParallelLinesBytes, 2) > 1
                       ? static_cast<const char*>(std::memchr(data + n / 2, '\n', n - n / 2))
                       : nullptr;
  if (lf == nullptr) {
    out.resize(first + std::min(CountLineFeeds(data, n), max_lines) + 1);
    const size_t count = SplitInto(data, n, max_lines, out.data() + first, &end, make);
    out.resize(first + count);
    if (stop != nullptr) *stop = end;
    return count <= max_lines;
  }
  const size_t mid = static_cast<size_t>(lf - data) + 1;
  size_t feeds[2];
  RunOnThreads(2, [&](int half) {
    feeds[half] = half == 0 ? CountLineFeeds(data, mid) : CountLineFeeds(data + mid, n - mid);
  });
  const size_t before = feeds[0];
  if (before >= max_lines) {
    out.resize(first + std::min(before + feeds[1], max_lines) + 1);
    const size_t count = SplitInto(data, n, max_lines, out.data() + first, &end, make);
    out.resize(first + count);
    if (stop != nullptr) *stop = end;
    return count <= max_lines;
  }
  const size_t room = max_lines - before;
  out.resize(first + before + std::min(feeds[1], room) + 1);
  size_t count[2], ends[2];
  RunOnThreads(2, [&](int half) {
    if (half == 0) {
      count[0] = SplitInto(data, mid, before, out.data() + first, &ends[0], make);
    } else {
      count[1] = SplitInto(data + mid, n - mid, room, out.data() + first + before, &ends[1], make);
    }
  });
  if (ends[0] < mid) {  // a byte 26 ended the text in the first half
    out.resize(first + count[0]);
    if (stop != nullptr) *stop = ends[0];
    return true;
  }
  out.resize(first + before + count[1]);
  if (stop != nullptr) *stop = mid + ends[1];
  return count[1] <= room;
}

}  // namespace

bool SplitTextLines(char* data, size_t n, size_t max_lines,
                    BigVector<std::string_view>& out, size_t* stop) {
  return SplitLinesInto(data, n, max_lines, out, stop,
                        [](const char* p, size_t length) { return std::string_view(p, length); });
}

bool SplitTextLines(char* data, size_t n, size_t max_lines, PackedLines& out, size_t* stop) {
  out.base_ = data;
  Release(out.lines_);
  return SplitLinesInto(data, n, max_lines, out.lines_, stop, [data](const char* p, size_t length) {
    return PackedLines::Line{static_cast<uint32_t>(p - data), static_cast<uint32_t>(length)};
  });
}

PackedLines::PackedLines(const TextLines& text)
    : base_(text.bytes.get()), lines_(text.lines.size()) {
  for (size_t k = 0; k < text.lines.size(); ++k) {
    lines_[k] = Line{static_cast<uint32_t>(text.lines[k].data() - base_),
                     static_cast<uint32_t>(text.lines[k].size())};
  }
}

}  // namespace tv
