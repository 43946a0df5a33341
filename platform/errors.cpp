/*
 * Turns a failed call's errno into a code, and a code into the message a FileError carries.
 * ThrowErrno runs the whole path: errno to code, then code to text in the constructor, with the
 * errno kept beside them so that Reason can add the system's own words.
 */
#include "platform/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/path.h"

namespace tv {

std::string FileErrorText(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

FileError::FileError(int code, std::string path, int err)
    : Error(FileErrorText(code), std::move(path)), code_(code), err_(err) {}

std::string FileError::Reason() const {
  // The errno each text already names.
  const bool named = (code_ == 2 && err_ == ENOENT) || (code_ == 4 && err_ == EMFILE) ||
                     (code_ == 5 && (err_ == EACCES || err_ == EPERM)) || (code_ == 101 && err_ == ENOSPC);
  // EISDIR also becomes code 5 but is not among the named ones, so its reason is still given; an
  // err_ of 0 has none.
  return err_ == 0 || named ? std::string() : std::string(std::strerror(err_));
}

int FileError::CodeFromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      // "File not found" when the folder exists, "Invalid filename" (the
      // path's folder part is missing) otherwise.
      struct stat st;
      // This stat may overwrite errno, which does not matter here because err was passed in by
      // value.
      if (::stat(FolderPart(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 2;
      return 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return err;
  }
}

void ThrowErrno(int err, const std::string& path) {
  throw FileError(FileError::CodeFromErrno(err, path), path, err);
}

}  // namespace tv
