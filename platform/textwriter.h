// Writing text list files by the writing rule: every line, the last one
// included, is ended with CR LF (or as SetLineEnds says). Writers take the
// exclusive share of their file (platform/sharing.h) before they change
// anything.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/interrupt.h"

namespace tv {

// What ends every written line.
enum class LineEnds {
  kCrLf,  // CR LF: the writing rule, the default
  kLf,    // LF, as Linux tools expect
  kKeep,  // as the text file read last has them (LastReadLineBreak(),
          // platform/lines.h): CR LF when it had no line break
};

// Sets the line ends of the lines written from now on by every LineOutput of
// the process; each output takes them at its first line. Cost: O(1).
void SetLineEnds(LineEnds ends);
LineEnds LineEndsInForce();

// Returns `name` ("crlf", "lf", "keep") as LineEnds in *ends; false for any
// other name. LineEndsName gives the name back.
bool ParseLineEnds(std::string_view name, LineEnds* ends);
const char* LineEndsName(LineEnds ends);

// Lines buffered and written to an open descriptor in large blocks. The
// common part of TextWriter and the whole-file writers (replacement.h).
class LineOutput {
 public:
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // Writes `line` and the line end in force (SetLineEnds) when this output
  // wrote its first line. Throws FileError (101 when the disk is full).
  void WriteLine(std::string_view line);

  // Writes `bytes` as they are (a picture, say). Throws as WriteLine.
  void WriteBytes(std::string_view bytes);

 protected:
  // `write_behind`: start writing to disk while more is made, so that a
  // sync at the end has little left to wait for.
  LineOutput(std::string path, bool write_behind);
  ~LineOutput();

  // Writes the buffered lines. Throws FileError.
  void Flush();

  std::string path_;  // the file the caller named, for errors
  int fd_ = -1;

 private:
  void Write(const char* p, size_t n);

  bool write_behind_;
  bool crlf_ = true;        // the line end: CR LF, or LF alone
  bool eol_chosen_ = false;  // crlf_ was set by the first line
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  size_t written_ = 0;  // bytes written to the file
  size_t synced_ = 0;   // bytes whose writing to disk was started
};

// A text file open for writing.
class TextWriter : public LineOutput {
 public:
  enum class Mode {
    kCreate,      // create, or empty an existing file; a symbolic link is
                  // followed when it names a file, as cp does, and a link
                  // that names nothing fails with 2
    kAppend,      // the file must exist; lines follow its last byte
  };

  // Opens `path`. Throws FileError: 2 when appending to a missing file (or
  // for the empty path), 32 when the file is open elsewhere (checked before
  // anything is truncated), else the errno mapping.
  TextWriter(const std::string& path, Mode mode);

  // Without a successful Close(): kCreate leaves what was written, kAppend
  // cuts the file back to its length before the append (also when the
  // process is interrupted, see platform/interrupt.h). Never throws.
  ~TextWriter();

  // Writes the buffered lines and closes the file. Throws FileError; the
  // destructor's rules apply after a failure.
  void Close();

 private:
  void Discard() noexcept;

  Mode mode_;
  off_t append_from_ = 0;
  InterruptUndo undo_;  // kAppend: the cut back on an interrupt
};

// Standard output (kErrorName in errors) taking lines as a file does, for outputs
// named "-" or /dev/stdout. It is written as it comes: no sharing rule, no
// whole-or-nothing.
class StandardOutput : public LineOutput {
 public:
  StandardOutput();
  ~StandardOutput();

  // Writes the buffered lines. Throws FileError.
  void Finish() { Flush(); }

  // Returns whether the output `path` means standard output: "-" or
  // "/dev/stdout".
  static bool Names(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

  // The path of its errors.
  static constexpr const char* kErrorName = "standard output";
};

}  // namespace tv
