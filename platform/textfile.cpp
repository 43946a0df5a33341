#include "platform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/errors.h"

namespace tv {
namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kWriteBuffer = size_t{1} << 20;

// The process-wide table of open files.
struct ShareEntry {
  int readers = 0;
  int writers = 0;
};
std::mutex g_share_mu;
std::map<std::pair<dev_t, ino_t>, ShareEntry> g_share;

// Registers an open of (dev, ino); returns false on a sharing conflict.
bool ShareAcquire(dev_t dev, ino_t ino, bool writing) {
  std::lock_guard<std::mutex> lock(g_share_mu);
  auto& e = g_share[{dev, ino}];
  if (e.writers > 0 || (writing && e.readers > 0)) {
    if (e.readers == 0 && e.writers == 0) g_share.erase({dev, ino});
    return false;
  }
  (writing ? e.writers : e.readers)++;
  return true;
}

void ShareRelease(dev_t dev, ino_t ino, bool writing) {
  std::lock_guard<std::mutex> lock(g_share_mu);
  auto it = g_share.find({dev, ino});
  if (it == g_share.end()) return;
  (writing ? it->second.writers : it->second.readers)--;
  if (it->second.readers == 0 && it->second.writers == 0) g_share.erase(it);
}

// Removes every CR from line[0..len) in place; returns the new length.
size_t DropCarriageReturns(char* line, size_t len) {
  char* cr = static_cast<char*>(std::memchr(line, '\r', len));
  if (cr == nullptr) return len;
  char* out = cr;
  for (const char* in = cr; in != line + len; ++in) {
    if (*in != '\r') *out++ = *in;
  }
  return static_cast<size_t>(out - line);
}

size_t CountByte(const char* p, size_t n, char byte) {
  size_t count = 0;
  const char* end = p + n;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, byte, static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    ++count;
    ++p;
  }
  return count;
}

void WriteAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool SplitTextLines(char* data, size_t n, size_t max_lines,
                    BigVector<std::string_view>& out) {
  const size_t breaks = CountByte(data, n, '\n');
  out.reserve(out.size() + std::min(breaks + 1, max_lines + 1));
  const size_t first = out.size();
  char* const end = data + n;
  char* next_ctrlz = static_cast<char*>(std::memchr(data, kCtrlZ, n));
  char* pos = data;
  while (pos < end && pos != next_ctrlz) {
    char* lf = static_cast<char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
    char* const line_break = lf ? lf : end;
    char* line_end = line_break;
    if (next_ctrlz != nullptr && next_ctrlz < line_break) {
      // Byte 26 inside the line: the line ends there, the rest is skipped.
      line_end = next_ctrlz;
      next_ctrlz = lf ? static_cast<char*>(std::memchr(lf + 1, kCtrlZ, static_cast<size_t>(end - lf - 1)))
                      : nullptr;
    }
    const size_t len = DropCarriageReturns(pos, static_cast<size_t>(line_end - pos));
    out.emplace_back(pos, len);
    if (out.size() - first > max_lines) return false;
    pos = lf ? lf + 1 : end;
  }
  return true;
}

// ---- TextReader ----

TextReader::TextReader(const std::string& path) : path_(path) {
  if (path.empty()) return;  // fails at the first read
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno, path);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    Close();
    ThrowErrno(err, path);
  }
  if (S_ISDIR(st.st_mode)) {
    Close();
    throw FileError(kAccessDenied);
  }
  if (!ShareAcquire(st.st_dev, st.st_ino, false)) {
    Close();
    throw FileError(kSharingViolation);
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
  if (fd_ < 0) return;
  if (ino_ != 0 || dev_ != 0) ShareRelease(dev_, ino_, false);
  ::close(fd_);
  fd_ = -1;
  dev_ = 0;
  ino_ = 0;
}

bool TextReader::ReadAll(TextLines& out, size_t max_lines) {
  if (fd_ < 0) throw FileError(kFileNotFound);
  struct stat st;
  size_t cap = 0;
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) cap = static_cast<size_t>(st.st_size);
  cap = cap + 1;  // one more byte shows the end without a second pass
  BigBytes buf(cap + kTextPad);
  size_t n = 0;
  for (;;) {
    if (n == cap) {  // the file grew while it was read
      const size_t grown = cap * 2;
      BigBytes bigger(grown + kTextPad);
      std::memcpy(bigger.get(), buf.get(), n);
      buf = std::move(bigger);
      cap = grown;
    }
    const ssize_t r = ::read(fd_, buf.get() + n, cap - n);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    if (r == 0) break;
    n += static_cast<size_t>(r);
  }
  std::memset(buf.get() + n, 0, kTextPad);
  out.lines.clear();
  const bool ok = SplitTextLines(buf.get(), n, max_lines, out.lines);
  out.bytes = std::move(buf);
  return ok;
}

TextLines ReadTextFile(const std::string& path) {
  TextReader reader(path);
  TextLines lines;
  reader.ReadAll(lines);
  return lines;
}

// ---- TextWriter ----

TextWriter::TextWriter(const std::string& path, Mode mode) : path_(path), mode_(mode) {
  if (path.empty()) throw FileError(kFileNotFound);
  struct stat st;
  if (mode == Mode::kReplace) {
    target_ = path;
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      // Replace the file the link points at, not the link.
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    mode_t perms = 0666;
    if (::stat(target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) throw FileError(kAccessDenied);
      if (!ShareAcquire(st.st_dev, st.st_ino, true)) throw FileError(kSharingViolation);
      dev_ = st.st_dev;
      ino_ = st.st_ino;
      perms = st.st_mode & 07777;
    } else if (errno != ENOENT) {
      ThrowErrno(errno, path);
    }
    const std::string folder = FolderOf(target_);
    std::string name = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    if (name.size() > 200) name.resize(200);
    std::string templ = folder + "/." + name + ".XXXXXX";
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      Discard();
      ThrowErrno(err, path);
    }
    temp_ = templ;
    if (::fchmod(fd_, perms) != 0) {
      const int err = errno;
      Discard();
      ThrowErrno(err, path);
    }
  } else {
    const int flags = mode == Mode::kAppend ? (O_WRONLY | O_APPEND | O_CLOEXEC)
                                            : (O_WRONLY | O_CREAT | O_CLOEXEC);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) ThrowErrno(errno, path);
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      ThrowErrno(err, path);
    }
    if (!ShareAcquire(st.st_dev, st.st_ino, true)) {
      ::close(fd_);
      fd_ = -1;
      throw FileError(kSharingViolation);
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (mode == Mode::kAppend) {
      append_from_ = st.st_size;
    } else if (st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
      const int err = errno;
      Discard();
      ThrowErrno(err, path);
    }
  }
  buf_.reset(new char[kWriteBuffer]);
}

TextWriter::~TextWriter() { Discard(); }

void TextWriter::Discard() noexcept {
  if (fd_ >= 0) {
    if (mode_ == Mode::kAppend) {
      if (::ftruncate(fd_, append_from_) != 0) {
        // Nothing more can be done; the error already reported stands.
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  if (dev_ != 0 || ino_ != 0) {
    ShareRelease(dev_, ino_, true);
    dev_ = 0;
    ino_ = 0;
  }
}

void TextWriter::Flush() {
  if (used_ == 0) return;
  const size_t n = used_;
  used_ = 0;
  WriteAll(fd_, buf_.get(), n, path_);
}

void TextWriter::WriteLine(std::string_view line) {
  if (line.size() + 2 > kWriteBuffer - used_) {
    Flush();
    if (line.size() + 2 > kWriteBuffer) {
      WriteAll(fd_, line.data(), line.size(), path_);
      WriteAll(fd_, "\r\n", 2, path_);
      return;
    }
  }
  char* p = buf_.get() + used_;
  std::memcpy(p, line.data(), line.size());
  p[line.size()] = '\r';
  p[line.size() + 1] = '\n';
  used_ += line.size() + 2;
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  if (mode_ == Mode::kReplace && ::fsync(fd_) != 0) ThrowErrno(errno, path_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    if (mode_ == Mode::kAppend) {
      // The file is closed; cut it back through its name.
      if (::truncate(path_.c_str(), append_from_) != 0) {
      }
    }
    Discard();
    ThrowErrno(err, path_);
  }
  if (mode_ == Mode::kReplace) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      Discard();
      ThrowErrno(err, path_);
    }
    temp_.clear();
  }
  Discard();  // releases the sharing entry
}

}  // namespace tv
