/*
 * Collects lines in a 1 MiB buffer and writes them to a descriptor in blocks; a piece larger than
 * the buffer goes out directly. The line-end setting is one value for the whole process, which an
 * output looks up at its first line and then keeps. TextWriter opens its file and takes the
 * exclusive share before it empties or extends it. Its destructor does not write the buffered
 * lines, so a caller has to reach Close(). StandardOutput borrows descriptor 1 and needs Finish()
 * to get its last lines out.
 */
#include "platform/textwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"
#include "platform/lines.h"
#include "platform/sharing.h"

namespace tv {
namespace {

constexpr size_t kWriteBuffer = size_t{1} << 20;
// Counts only with write_behind_: once this much was written past synced_, Flush asks the kernel
// to start moving it to disk.
constexpr size_t kWriteBehind = size_t{8} << 20;

std::atomic<LineEnds> line_ends{LineEnds::kCrLf};

}  // namespace

void SetLineEnds(LineEnds ends) { line_ends.store(ends, std::memory_order_relaxed); }

LineEnds LineEndsInForce() { return line_ends.load(std::memory_order_relaxed); }

// Compares with LineEndsName, so both directions share one spelling. An unknown name leaves *ends
// as it was.
bool ParseLineEnds(std::string_view name, LineEnds* ends) {
  for (const LineEnds e : {LineEnds::kCrLf, LineEnds::kLf, LineEnds::kKeep}) {
    if (name == LineEndsName(e)) {
      *ends = e;
      return true;
    }
  }
  return false;
}

const char* LineEndsName(LineEnds ends) {
  switch (ends) {
    case LineEnds::kLf: return "lf";
    case LineEnds::kKeep: return "keep";
    case LineEnds::kCrLf: break;
  }
  return "crlf";
}

// ---- LineOutput ----

LineOutput::LineOutput(std::string path, bool write_behind)
    : path_(std::move(path)), write_behind_(write_behind), buf_(new char[kWriteBuffer]) {}

LineOutput::~LineOutput() = default;

void LineOutput::Write(const char* p, size_t n) {
  written_ += n;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void LineOutput::Flush() {
  if (used_ == 0) return;
  const size_t n = used_;
  // Emptied before the write, so that a block whose write throws is not sent again by a later
  // Flush.
  used_ = 0;
  Write(buf_.get(), n);
  if (write_behind_ && written_ - synced_ >= kWriteBehind) {
    ::sync_file_range(fd_, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                      SYNC_FILE_RANGE_WRITE);
    synced_ = written_;
  }
}

void LineOutput::WriteLine(std::string_view line) {
  // Chosen here and not in the constructor, so that with kKeep a file read after this output was
  // opened still counts.
  if (!eol_chosen_) {
    const LineEnds ends = LineEndsInForce();
    crlf_ = !(ends == LineEnds::kLf || (ends == LineEnds::kKeep && LastReadLineBreak() == LineBreak::kLf));
    eol_chosen_ = true;
  }
  const size_t n = line.size() + (crlf_ ? 2 : 1);
  // Text and line end must fit together: with 10 bytes free, a 9-byte line plus CR LF needs 11 and
  // forces a flush. Flushing first also keeps the order when a line too long for the buffer is
  // written directly.
  if (n > kWriteBuffer - used_) {
    Flush();
    if (n > kWriteBuffer) {
      Write(line.data(), line.size());
      Write(crlf_ ? "\r\n" : "\n", crlf_ ? 2 : 1);
      return;
    }
  }
  char* p = buf_.get() + used_;
  std::memcpy(p, line.data(), line.size());
  p += line.size();
  if (crlf_) *p++ = '\r';
  *p = '\n';
  used_ += n;
}

void LineOutput::WriteBytes(std::string_view bytes) {
  if (bytes.size() > kWriteBuffer - used_) {
    Flush();
    if (bytes.size() > kWriteBuffer) {
      Write(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

// ---- TextWriter ----

TextWriter::TextWriter(const std::string& path, Mode mode)
    : LineOutput(path, /*write_behind=*/false), mode_(mode) {
  if (path.empty()) throw FileError(kFileNotFound, path);
  if (mode == Mode::kCreate) {
    // cp's rule: write through a link to a file, not through one that
    // names nothing.
    struct stat st;
    // lstat looks at the link itself, stat at what it names. Without this check O_CREAT would
    // create the missing target.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      throw FileError(kFileNotFound, path);
    }
  }
  // O_TRUNC is left out because the file must keep its bytes until TakeShare has succeeded;
  // ftruncate empties it afterwards.
  const int flags = mode == Mode::kAppend ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT;
  fd_ = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowErrno(errno, path);
  struct stat st;
  try {
    if (::fstat(fd_, &st) != 0) ThrowErrno(errno, path);
    TakeShare(fd_, true, path);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  if (mode == Mode::kAppend) {
    append_from_ = st.st_size;
    undo_ = InterruptUndo::CutBack(fd_, append_from_);
  } else if (st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
    const int err = errno;
    Discard();
    ThrowErrno(err, path);
  }
}

TextWriter::~TextWriter() { Discard(); }

void TextWriter::Discard() noexcept {
  if (fd_ < 0) return;
  if (mode_ == Mode::kAppend && ::ftruncate(fd_, append_from_) != 0) {
    // Nothing more can be done; the error already reported stands.
  }
  undo_.Release();  // before the descriptor's number can be reused
  ::close(fd_);
  fd_ = -1;
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  undo_.Release();  // before the descriptor's number can be reused
  const int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close reports EINTR, so that is no failure. fd_ is
  // already -1, which keeps the destructor from closing the number again.
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    if (mode_ == Mode::kAppend && ::truncate(path_.c_str(), append_from_) != 0) {
      // The file is closed; it was cut back through its name, if at all.
    }
    ThrowErrno(err, path_);
  }
}

// ---- StandardOutput ----

StandardOutput::StandardOutput() : LineOutput(kErrorName, false) { fd_ = STDOUT_FILENO; }

StandardOutput::~StandardOutput() { fd_ = -1; }  // standard output stays open

}  // namespace tv
