#include "platform/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/path.h"
#include "platform/sharing.h"

namespace tv {
namespace {

// A hidden name beside `target` for its new version: ".<name>." and a
// suffix, which mkostemp fills when it is "XXXXXX".
std::string TempName(const std::string& target, const std::string& suffix) {
  std::string name(FileNamePart(target));
  if (name.size() > 200) name.resize(200);
  return JoinPath(FolderPart(target), "." + name + "." + suffix);
}

// A suffix unlikely to be taken: the process, the time and a count.
std::string UniqueSuffix() {
  static std::atomic<unsigned> count{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06lx",
                (static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                 static_cast<unsigned long>(now.tv_nsec) ^ count.fetch_add(1) * 40503ul) &
                    0xFFFFFFul);
  return buf;
}

}  // namespace

FileReplacement::FileReplacement(TextReader& source)
    : LineOutput(source.path(), /*write_behind=*/true) {
  if (source.fd_ < 0) throw FileError(kFileNotFound, path_);
  if (source.access_ != TextReader::Access::kRewrite) {
    throw std::logic_error("FileReplacement needs a reader opened for rewriting");
  }
  TakeShare(source.fd_, true, path_);  // no other open of the file may remain
  source_fd_ = source.fd_;
  struct stat old_st;
  if (::fstat(source.fd_, &old_st) != 0) {
    const int err = errno;
    Discard();
    ThrowErrno(err, path_);
  }
  target_ = path_;
  struct stat link_st;
  if (::lstat(path_.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    // Replace the file the link names, not the link.
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  fd_ = ::open(FolderPart(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    unnamed_ = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    std::string templ = TempName(target_, "XXXXXX");
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      Discard();
      ThrowErrno(err, path_);
    }
    undo_ = InterruptUndo::RemoveFile(templ);
    temp_ = templ;
  } else {
    const int err = errno;
    Discard();
    ThrowErrno(err, path_);
  }
  // Owner and group first: a change of owner may clear the set-id bits.
  struct stat new_st;
  if (::fstat(fd_, &new_st) != 0 ||
      ((new_st.st_uid != old_st.st_uid || new_st.st_gid != old_st.st_gid) &&
       ::fchown(fd_, old_st.st_uid, old_st.st_gid) != 0)) {
    Discard();
    throw FileError(kAccessDenied, path_);
  }
  if (::fchmod(fd_, old_st.st_mode & 07777) != 0) {
    const int err = errno;
    Discard();
    ThrowErrno(err, path_);
  }
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() noexcept {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  undo_.Release();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (source_fd_ >= 0) {
    // The reader goes on as a reader. Giving back the exclusive share
    // cannot conflict.
    try {
      TakeShare(source_fd_, false, path_);
    } catch (...) {
    }
    source_fd_ = -1;
  }
}

void FileReplacement::Commit() {
  if (fd_ < 0) throw FileError(kFileNotFound, path_);
  Flush();
  if (::fsync(fd_) != 0) ThrowErrno(errno, path_);
  if (unnamed_) {
    // Give the new file a name for the moment of the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      const std::string name = TempName(target_, UniqueSuffix());
      undo_ = InterruptUndo::RemoveFile(name);
      int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) {  // no /proc: needs the right to link by descriptor
        linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
      }
      if (linked == 0) {
        temp_ = name;
        break;
      }
      const int err = errno;
      undo_.Release();
      if (err != EEXIST || attempt == 100) ThrowErrno(err, path_);
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    Discard();
    ThrowErrno(err, path_);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    ThrowErrno(err, path_);
  }
  temp_.clear();
  source_fd_ = -1;  // the reader now holds the old file, which has no name
  Discard();
}

}  // namespace tv
