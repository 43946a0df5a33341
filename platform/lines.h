// The reading rule of text list files: LF or CR LF ends a line; every other
// CR is dropped from its line; a last line without a break is a line; an
// empty file has no lines. A byte 26 at the start of a line ends the text;
// inside a line it ends that line and the rest of the line up to the next LF
// is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bigalloc.h"

namespace tv {

// The lines of a text file. `bytes` owns the file's bytes (followed by
// kTextPad zero bytes); each entry of `lines` views a range of them. Moving a
// TextLines keeps the views valid; lines whose inner CRs were dropped were
// compacted in place.
struct TextLines {
  BigBytes bytes;
  BigVector<std::string_view> lines;
};

// The lines of a TextLines in 8 bytes each instead of a view's 16: each
// line's offset in the buffer and its length. Only for buffers under 4 GiB
// (Fits). Views into the buffer, which must outlive it.
class PackedLines {
 public:
  PackedLines() = default;

  // True when the lines of `text` can be packed.
  static bool Fits(const TextLines& text) { return Fits(text.bytes.size()); }
  // True when lines in a buffer of `bytes` bytes can be packed.
  static bool Fits(size_t bytes) { return bytes <= UINT32_MAX; }

  // Packs the lines of `text` (Fits(text) must hold). Cost: O(lines), 8
  // bytes a line.
  explicit PackedLines(const TextLines& text);

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // Drops the first n bytes of line k (n at most its length).
  void RemovePrefix(size_t k, uint32_t n) {
    lines_[k].offset += n;
    lines_[k].length -= n;
  }
  // Line k (0-based).
  std::string_view operator[](size_t k) const {
    return std::string_view(base_ + lines_[k].offset, lines_[k].length);
  }
  // The offset of line k in the buffer, and where that number is kept (to
  // ask for it ahead).
  uint32_t Offset(size_t k) const { return lines_[k].offset; }
  const void* OffsetAddress(size_t k) const { return &lines_[k]; }

 private:
  struct Line {
    uint32_t offset;
    uint32_t length;
  };
  friend bool SplitTextLines(char* data, size_t n, size_t max_lines, PackedLines& out, size_t* stop);

  const char* base_ = nullptr;
  BigVector<Line> lines_;
};

// Zero bytes that follow the data in TextLines::bytes, so word scanners may
// read a whole 64-byte block from any byte of a line on.
constexpr size_t kTextPad = 64;

// Views that may each be read kTextPad bytes past their end, because they
// lie in a buffer padded like TextLines::bytes; scanners read them a word at
// a time without checking their ends.
struct PaddedViews {
  std::span<const std::string_view> views;
};

// Splits data[0..n) into lines by the reading rule, appending them to `out`.
// Removes inner CR bytes in place (the buffer is changed). Notes the first
// line break for LastReadLineBreak(). Returns false as
// soon as more than `max_lines` lines were found (`out` then holds
// max_lines + 1 entries). Sets *stop, when given, to where reading stopped:
// n, a byte 26 that ends the text, or the end of the line past the limit.
// Cost: linear in n, a vector compare per 16 bytes.
bool SplitTextLines(char* data, size_t n, size_t max_lines,
                    BigVector<std::string_view>& out, size_t* stop = nullptr);

// SplitTextLines into packed lines, in 8 bytes a line instead of a view's
// 16: `out` is replaced by the lines, viewing data[0..n); n must be at most
// UINT32_MAX.
bool SplitTextLines(char* data, size_t n, size_t max_lines, PackedLines& out, size_t* stop = nullptr);

// The first line break of a text: LF or CR LF; kNone while none was seen.
enum class LineBreak : int { kNone, kLf, kCrLf };

// Returns the first line break of the text file read last: TextReader starts
// each file at kNone, and SplitTextLines sets it from the first LF it finds
// when it is kNone. One value for the process (an atomic). Cost: O(1).
LineBreak LastReadLineBreak();
// Sets LastReadLineBreak() back to kNone: a new file is read from now on.
void ForgetReadLineBreak();

// Returns the number of LF bytes in p[0..n): an upper bound of the lines a
// buffer holds. Cost: linear, a vector compare per 16 bytes.
size_t CountLineFeeds(const char* p, size_t n);

}  // namespace tv
