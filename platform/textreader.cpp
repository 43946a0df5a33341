#include "platform/textreader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/errors.h"
#include "platform/sharing.h"

namespace tv {
namespace {

// The most memory the machine could give this process: its physical memory,
// or less when the process is limited.
size_t MemoryCeiling() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  size_t ceiling = pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page)
                                         : SIZE_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      ceiling = std::min<size_t>(ceiling, limit.rlim_cur);
    }
  }
  return ceiling;
}

Error OutOfMemory(const std::string& path) { return Error("Out of memory", path); }

// Reads up to n bytes into p; returns how many, 0 at the end. Throws
// FileError on a read error.
size_t ReadSome(int fd, char* p, size_t n, const std::string& path) {
  for (;;) {
    const ssize_t r = ::read(fd, p, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) ThrowErrno(errno, path);
  }
}

}  // namespace

TextReader::TextReader(const std::string& path, Access access) : path_(path), access_(access) {
  ForgetReadLineBreak();
  if (path.empty()) return;  // fails at the first read
  // Non-blocking, so that opening a pipe does not wait for its writer.
  const int mode = access == Access::kRewrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno, path);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    Close();
    ThrowErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    throw FileError(kAccessDenied, path);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  try {
    TakeShare(fd_, false, path);
  } catch (...) {
    Close();
    throw;
  }
}

TextReader::TextReader(StandardInput) : path_("-"), regular_(false) {
  ForgetReadLineBreak();
  fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) ThrowErrno(errno, path_);
}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
  if (fd_ < 0) return;
  ::close(fd_);  // ends the share
  fd_ = -1;
}

bool TextReader::ReadAll(TextLines& out, size_t max_lines, PackedLines* packed) {
  if (fd_ < 0) throw FileError(kFileNotFound, path_);
  const size_t ceiling = MemoryCeiling();
  struct stat st;
  size_t cap = size_t{1} << 16;
  if (regular_ && ::fstat(fd_, &st) == 0 && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) >= ceiling) throw OutOfMemory(path_);
    cap = static_cast<size_t>(st.st_size) + 1;  // one more byte shows the end
  }
  BigBytes buf(cap + kTextPad);
  size_t n = 0;
  for (;;) {
    if (n == cap) {
      // The input is longer than its size said (a pipe, a growing file).
      // Stop as soon as it holds too many lines: a byte 26 may have ended
      // the text before, and then the rest does not count either.
      if (CountLineFeeds(buf.get(), n) > max_lines) break;
      if (cap > ceiling / 2) throw OutOfMemory(path_);
      BigBytes bigger(cap * 2 + kTextPad);
      std::memcpy(bigger.get(), buf.get(), n);
      buf = std::move(bigger);
      cap *= 2;
    }
    const size_t r = ReadSome(fd_, buf.get() + n, cap - n, path_);
    if (r == 0) break;
    n += r;
  }
  std::memset(buf.get() + n, 0, kTextPad);
  Release(out.lines);  // one allocation of the right size: a file's lines are many
  const bool ok = packed != nullptr && PackedLines::Fits(buf.size())
                      ? SplitTextLines(buf.get(), n, max_lines, *packed)
                      : SplitTextLines(buf.get(), n, max_lines, out.lines);
  out.bytes = std::move(buf);
  return ok;
}

size_t TextReader::ForEachLine(const std::function<void(std::string_view)>& fn, size_t block) {
  if (fd_ < 0) throw FileError(kFileNotFound, path_);
  size_t cap = std::max<size_t>(block, 1);
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t filled = 0;  // bytes in buf, starting at a line's start
  size_t count = 0;
  BigVector<std::string_view> lines;
  for (;;) {
    if (filled == cap) {  // one line fills the block: make room for more
      if (cap > MemoryCeiling() / 2) throw OutOfMemory(path_);
      std::unique_ptr<char[]> bigger(new char[cap * 2]);
      std::memcpy(bigger.get(), buf.get(), filled);
      buf = std::move(bigger);
      cap *= 2;
    }
    const size_t r = ReadSome(fd_, buf.get() + filled, cap - filled, path_);
    const bool at_end = r == 0;
    filled += r;
    // Split up to the last line break read; the rest waits for more bytes.
    size_t whole = filled;
    if (!at_end) {
      const char* lf = static_cast<const char*>(::memrchr(buf.get(), '\n', filled));
      if (lf == nullptr) continue;
      whole = static_cast<size_t>(lf - buf.get()) + 1;
    }
    lines.clear();
    size_t stop = 0;
    SplitTextLines(buf.get(), whole, SIZE_MAX, lines, &stop);
    for (const std::string_view line : lines) fn(line);
    count += lines.size();
    if (at_end || stop < whole) return count;  // the end, or a byte 26 ended the text
    std::memmove(buf.get(), buf.get() + whole, filled - whole);
    filled -= whole;
  }
}

size_t TextReader::ReadBytes(char* p, size_t n) {
  if (fd_ < 0) throw FileError(kFileNotFound, path_);
  return ReadSome(fd_, p, n, path_);
}

TextLines ReadTextFile(const std::string& path) {
  TextReader reader(path);
  TextLines lines;
  reader.ReadAll(lines);
  return lines;
}

}  // namespace tv
