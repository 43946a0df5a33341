#include "platform/textfile.h"

#include <fcntl.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/errors.h"

namespace tv {
namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kWriteBuffer = size_t{1} << 20;
constexpr size_t kWriteBehind = size_t{8} << 20;

// The process-wide table of open files.
struct ShareEntry {
  int readers = 0;
  int writers = 0;
};
std::mutex g_share_mu;
std::map<std::pair<dev_t, ino_t>, ShareEntry> g_share;

// Registers an open of (dev, ino); returns false on a sharing conflict.
// `own_readers` of the file's readers belong to the caller and do not count.
bool ShareAcquire(dev_t dev, ino_t ino, bool writing, int own_readers = 0) {
  std::lock_guard<std::mutex> lock(g_share_mu);
  auto& e = g_share[{dev, ino}];
  if (e.writers > 0 || (writing && e.readers - own_readers > 0)) {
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

// Number of LF bytes in p[0..n).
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
  // One allocation of the right size: a file's lines are many.
  out.lines.reserve(std::min(CountLineFeeds(buf.get(), n) + 1, max_lines + 1));
  const bool ok = SplitTextLines(buf.get(), n, max_lines, out.lines);
  out.bytes = std::move(buf);
  return ok;
}

size_t TextReader::ForEachLine(const std::function<void(std::string_view)>& fn, size_t block) {
  if (fd_ < 0) throw FileError(kFileNotFound);
  size_t cap = std::max<size_t>(block, 1);
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t filled = 0;  // bytes in buf, starting at a line's start
  size_t count = 0;
  BigVector<std::string_view> lines;
  for (;;) {
    if (filled == cap) {  // one line fills the block: make room for more
      std::unique_ptr<char[]> bigger(new char[cap * 2]);
      std::memcpy(bigger.get(), buf.get(), filled);
      buf = std::move(bigger);
      cap *= 2;
    }
    const ssize_t r = ::read(fd_, buf.get() + filled, cap - filled);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    const bool at_end = r == 0;
    filled += static_cast<size_t>(r);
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

TextLines ReadTextFile(const std::string& path) {
  TextReader reader(path);
  TextLines lines;
  reader.ReadAll(lines);
  return lines;
}

// ---- TextWriter ----

TextWriter::TextWriter(const std::string& path, Mode mode, const TextReader* source)
    : path_(path), mode_(mode) {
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
      const bool own = source != nullptr && source->fd_ >= 0 && source->dev_ == st.st_dev &&
                       source->ino_ == st.st_ino;
      if (!ShareAcquire(st.st_dev, st.st_ino, true, own ? 1 : 0)) throw FileError(kSharingViolation);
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
  written_ += n;
  if (mode_ == Mode::kReplace && written_ - synced_ >= kWriteBehind) {
    // Start writing the new file to disk while the rest is made, so that
    // the sync before the rename has little left to wait for.
    ::sync_file_range(fd_, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                      SYNC_FILE_RANGE_WRITE);
    synced_ = written_;
  }
}

void TextWriter::WriteLine(std::string_view line) {
  if (line.size() + 2 > kWriteBuffer - used_) {
    Flush();
    if (line.size() + 2 > kWriteBuffer) {
      WriteAll(fd_, line.data(), line.size(), path_);
      WriteAll(fd_, "\r\n", 2, path_);
      written_ += line.size() + 2;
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
