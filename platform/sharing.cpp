#include "platform/sharing.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/errors.h"

namespace tv {

void TakeShare(int fd, bool writing, const std::string& path) {
  struct flock lock = {};
  lock.l_type = writing ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however long
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return;
  if (errno == EAGAIN || errno == EACCES) throw FileError(kSharingViolation, path);
  // EINVAL, ENOLCK, EOPNOTSUPP: this file system keeps no such locks.
}

}  // namespace tv
