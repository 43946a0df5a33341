// Reading text list files by the reading rule (platform/lines.h), under the
// sharing rule (platform/sharing.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/lines.h"

namespace tv {

class FileReplacement;

// A text file open for reading. Holds its share until Close() or
// destruction. The empty path opens without error and fails at the first
// read.
class TextReader {
 public:
  enum class Access {
    kRead,     // reading only
    kRewrite,  // reading a file that is then replaced (FileReplacement): it
               // must be one the user may open for writing
  };

  // Opens `path`. Throws FileError: 2, 3 and the errno mapping as the path
  // asks; 5 for anything but a regular file (a folder, a pipe, a device)
  // and, with kRewrite, for a file the user may not write; 32 on a sharing
  // conflict. Never waits for a writer of a pipe.
  explicit TextReader(const std::string& path, Access access = Access::kRead);

  // Standard input ("-" in error messages), read as it comes with the same
  // limits; no sharing rule applies to it.
  struct StandardInput {};
  explicit TextReader(StandardInput);

  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Reads every remaining byte and splits it into lines. Returns false, with
  // the first max_lines + 1 lines in `out`, when the text holds more than
  // `max_lines` lines; reading then stops as soon as that is known, so an
  // endless input ends too. Throws FileError on a read error (2 for the
  // empty path), and Error("Out of memory", path) before allocating more
  // than the machine's memory. Cost: one pass over the bytes, plus a count
  // of line feeds each time the buffer grows (when the input is longer
  // than its size said).
  //
  // With `packed`, when the bytes fit (PackedLines::Fits), the lines go to
  // *packed instead, viewing out.bytes, and out.lines is left empty; when
  // they do not, *packed is not touched.
  bool ReadAll(TextLines& out, size_t max_lines = SIZE_MAX, PackedLines* packed = nullptr);

  // Reads the remaining lines a block at a time and calls fn(line) for each,
  // in order; a line's bytes are valid during its call only. Returns the
  // number of lines. Throws FileError on a read error, Error("Out of
  // memory", path) for a line longer than the machine's memory, and
  // whatever fn throws. Cost: O(bytes); memory: `block` bytes, or the
  // longest line.
  size_t ForEachLine(const std::function<void(std::string_view)>& fn,
                     size_t block = size_t{4} << 20);

  // Reads up to `n` of the remaining bytes, as they are, into p[0..n).
  // Returns how many (0 only at the end). Throws FileError on a read error
  // (2 for the empty path). Cost: one read.
  size_t ReadBytes(char* p, size_t n);

  // The path as given ("-" for standard input).
  const std::string& path() const { return path_; }

  // Releases the file. Never throws; idempotent.
  void Close();

 private:
  friend class FileReplacement;
  std::string path_;
  int fd_ = -1;
  Access access_ = Access::kRead;
  bool regular_ = true;
};

// Reads the whole file at `path` (open, read, close). Throws like TextReader.
TextLines ReadTextFile(const std::string& path);

}  // namespace tv
