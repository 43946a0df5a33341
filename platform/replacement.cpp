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

// Links the open unnamed file `fd` at `name`. Returns 0, or the errno.
int LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // No /proc: needs the right to link by descriptor.
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

// ---- StagedOutput ----

void StagedOutput::OpenStaged(const std::string& target) {
  fd_ = ::open(FolderPart(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(errno, path_);
  std::string templ = TempName(target, "XXXXXX");
  fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno, path_);
  undo_ = InterruptUndo::RemoveFile(templ);
  temp_ = templ;
  // mkostemp makes the file 0600; a new file gets what the umask leaves.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

void StagedOutput::LinkOver(const std::string& target, bool only_if_free) {
  Flush();
  if (unnamed_) {
    const int direct = only_if_free ? LinkUnnamed(fd_, target) : EEXIST;
    if (direct == 0) {
      unnamed_ = false;
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        ::unlink(target.c_str());  // the name was free: nothing else is lost
        ThrowErrno(err, path_);
      }
      return;
    }
    if (direct != EEXIST) ThrowErrno(direct, path_);
    // Give the new file a name for the moment of the rename.
    for (int attempt = 0;; ++attempt) {
      const std::string name = TempName(target, UniqueSuffix());
      undo_ = InterruptUndo::RemoveFile(name);
      const int err = LinkUnnamed(fd_, name);
      if (err == 0) {
        temp_ = name;
        break;
      }
      undo_.Release();
      if (err != EEXIST || attempt == 100) ThrowErrno(err, path_);
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, path_);
  if (::rename(temp_.c_str(), target.c_str()) != 0) ThrowErrno(errno, path_);
  temp_.clear();
  undo_.Release();
}

void StagedOutput::DiscardStaged() noexcept {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  undo_.Release();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// ---- NewFile ----

NewFile::NewFile(const std::string& path) : StagedOutput(path, false) {
  if (path.empty()) throw FileError(kFileNotFound, path);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) throw FileError(kAccessDenied, path);
    // A file of that name is replaced: it must be one the user may write,
    // and no one else may have it open (the sharing rule). Opened without
    // following a link put there meanwhile and without waiting on a pipe.
    old_fd_ = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd_ < 0) {
      if (errno != ELOOP && errno != ENOENT) {
        ThrowErrno(errno == ENXIO ? EACCES : errno, path);
      }
    } else {
      try {
        if (::fstat(old_fd_, &st) != 0) ThrowErrno(errno, path);
        if (!S_ISREG(st.st_mode)) throw FileError(kAccessDenied, path);
        TakeShare(old_fd_, true, path);
      } catch (...) {
        ::close(old_fd_);
        old_fd_ = -1;
        throw;
      }
    }
  }
  try {
    OpenStaged(path);
    if (old_fd_ >= 0) {
      // The replaced file's permission bits; its owner and group where the
      // user may give them.
      struct stat new_st;
      if (::fstat(fd_, &new_st) == 0 && (new_st.st_uid != st.st_uid || new_st.st_gid != st.st_gid) &&
          ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Kept as the user's own file.
      }
      ::fchmod(fd_, st.st_mode & 0777);
    }
  } catch (...) {
    ::close(old_fd_);
    old_fd_ = -1;
    throw;
  }
}

NewFile::~NewFile() {
  DiscardStaged();
  if (old_fd_ >= 0) ::close(old_fd_);
}

void NewFile::Commit() {
  if (fd_ < 0) throw FileError(kFileNotFound, path_);
  try {
    LinkOver(path_, old_fd_ < 0);
  } catch (...) {
    DiscardStaged();
    throw;
  }
  if (old_fd_ >= 0) {
    ::close(old_fd_);
    old_fd_ = -1;
  }
}

// ---- FileReplacement ----

FileReplacement::FileReplacement(TextReader& source) : StagedOutput(source.path(), true) {
  if (source.fd_ < 0) throw FileError(kFileNotFound, path_);
  if (source.access_ != TextReader::Access::kRewrite) {
    throw std::logic_error("FileReplacement needs a reader opened for rewriting");
  }
  TakeShare(source.fd_, true, path_);  // no other open of the file may remain
  source_fd_ = source.fd_;
  try {
    struct stat old_st;
    if (::fstat(source.fd_, &old_st) != 0) ThrowErrno(errno, path_);
    target_ = path_;
    struct stat link_st;
    if (::lstat(path_.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
      // Replace the file the link names, not the link.
      if (char* real = ::realpath(path_.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    OpenStaged(target_);
    // Owner and group first: a change of owner may clear the set-id bits.
    struct stat new_st;
    if (::fstat(fd_, &new_st) != 0 ||
        ((new_st.st_uid != old_st.st_uid || new_st.st_gid != old_st.st_gid) &&
         ::fchown(fd_, old_st.st_uid, old_st.st_gid) != 0)) {
      throw FileError(kAccessDenied, path_);
    }
    if (::fchmod(fd_, old_st.st_mode & 07777) != 0) ThrowErrno(errno, path_);
  } catch (...) {
    Discard();
    throw;
  }
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() noexcept {
  DiscardStaged();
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
  try {
    Flush();
    if (::fsync(fd_) != 0) ThrowErrno(errno, path_);
    LinkOver(target_, false);
  } catch (...) {
    Discard();
    throw;
  }
  source_fd_ = -1;  // the reader now holds the old file, which has no name
}

void WriteWhole(const std::string& path, const std::function<void(LineOutput&)>& write) {
  if (StandardOutput::Names(path)) {
    StandardOutput out;
    write(out);
    out.Finish();
    return;
  }
  NewFile out(path);
  write(out);
  out.Commit();
}

}  // namespace tv
