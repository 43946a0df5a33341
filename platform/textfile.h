// Text list files: lines of 8-bit bytes, read and written by one set of rules.
//
// Reading: LF or CR LF ends a line; every other CR is dropped from its line;
// a last line without a break is a line; an empty file has no lines. A byte
// 26 at the start of a line ends the text; inside a line it ends that line
// and the rest of the line up to the next LF is skipped.
// Writing: every line, the last one included, is ended with CR LF.
//
// Sharing: the process keeps one table of its open files (by device and
// inode). A file open for reading cannot be opened for writing or appending;
// a file open for writing or appending cannot be opened again at all. Such
// an open fails with FileError 32, before anything is truncated.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Zero bytes that follow the data in TextLines::bytes, so word scanners may
// read one 8-byte block past any line's end.
constexpr size_t kTextPad = 16;

// Splits data[0..n) into lines by the reading rules, appending them to `out`.
// Removes inner CR bytes in place (the buffer is changed). Returns false as
// soon as more than `max_lines` lines were found (`out` then holds
// max_lines + 1 entries). Sets *stop, when given, to where reading stopped:
// n, a byte 26 that ends the text, or the end of the line past the limit.
// Cost: linear in n, memchr-driven.
bool SplitTextLines(char* data, size_t n, size_t max_lines,
                    BigVector<std::string_view>& out, size_t* stop = nullptr);

// A text file open for reading. Holds its sharing entry until Close() or
// destruction. The empty path opens without error and fails at the first read.
class TextReader {
 public:
  // Opens `path`. Throws FileError (2, 3, 5, 32, ...). A folder is refused
  // with 5.
  explicit TextReader(const std::string& path);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Reads every remaining byte and splits it into lines. Returns false, with
  // the first max_lines + 1 lines in `out`, when the file holds more than
  // `max_lines` lines. Throws FileError on a read error (2 for the empty path).
  bool ReadAll(TextLines& out, size_t max_lines = SIZE_MAX);

  // Reads the remaining lines a block at a time and calls fn(line) for each,
  // in order; a line's bytes are valid during its call only. Returns the
  // number of lines. Throws FileError on a read error, and whatever fn
  // throws. Cost: O(bytes); memory: `block` bytes, or the longest line.
  size_t ForEachLine(const std::function<void(std::string_view)>& fn,
                     size_t block = size_t{4} << 20);

  // Releases the file. Never throws; idempotent.
  void Close();

 private:
  friend class TextWriter;
  std::string path_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Reads the whole file at `path` (open, read, close). Throws like TextReader.
TextLines ReadTextFile(const std::string& path);

// A text file open for writing. Lines are buffered and written in large
// blocks; each gets CR LF.
class TextWriter {
 public:
  enum class Mode {
    kCreate,   // create, or empty an existing file
    kAppend,   // the file must exist; lines follow its last byte
    kReplace,  // write a temporary file beside `path`, rename it over `path`
               // on Close(); the original keeps its bytes until then
  };

  // Opens `path`. Throws FileError: 2 when appending to a missing file (or
  // for the empty path), 32 when the file is open in this process (checked
  // before anything is truncated), else the errno mapping. With kReplace,
  // `source` may be the caller's own reader of the same file: it goes on
  // reading the old bytes, so it is no conflict.
  TextWriter(const std::string& path, Mode mode, const TextReader* source = nullptr);

  // Without a successful Close(): kCreate leaves what was written, kAppend
  // cuts the file back to its length before the append, kReplace removes
  // the temporary file. Never throws.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Writes `line` and CR LF. Throws FileError (101 when the disk is full).
  void WriteLine(std::string_view line);

  // Writes the buffered lines and closes the file; kReplace then syncs it and
  // renames it over the target, keeping the target's permission bits.
  // Throws FileError; the destructor's rules apply after a failure.
  void Close();

 private:
  void Flush();
  void Discard() noexcept;

  std::string path_;    // the file the caller named
  std::string target_;  // kReplace: the file that is replaced
  std::string temp_;    // kReplace: the temporary file
  Mode mode_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t append_from_ = 0;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  size_t written_ = 0;  // bytes written to the file
  size_t synced_ = 0;   // kReplace: bytes whose writing to disk was started
};

}  // namespace tv
