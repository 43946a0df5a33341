// Failures of the platform layer. Every failure that ends an operation is one
// of these exceptions; its what() is the text the error box shows, and path()
// names the file it was about, for messages that name it (the command line's).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tv {

// Base of every failure the system reports to the user.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string path = {})
      : std::runtime_error(message), path_(std::move(path)) {}

  // The file the failure was about, "" when none is known.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened, read or written. code() is the operating
// system's or the runtime's code; what() reads "File not found" (2),
// "Invalid filename" (3), "Too many open files" (4), "File access denied" (5),
// "Read beyond end of file" (100), "Disk full" (101), "Invalid numeric input"
// (106) or "I/O error N".
class FileError : public Error {
 public:
  // `err`: the errno of the failed call, read where it failed; 0 when the
  // failure is the system's own (a sharing conflict, a pipe as an input).
  explicit FileError(int code, std::string path = {}, int err = 0);
  int code() const { return code_; }
  int err() const { return err_; }

  // The operating system's reason ("No such file or directory") when it
  // says more than what() ("Invalid filename" for a missing folder, "I/O
  // error 32" for a broken pipe); "" when it says no more or is not known.
  std::string Reason() const;

  // The code for a failed system call's errno. `path` is the file it was
  // about: ENOENT gives 3 when the folder part of `path` does not exist.
  static int CodeFromErrno(int err, const std::string& path);

 private:
  int code_;
  int err_;
};

// Codes the system uses beyond the errno mapping.
constexpr int kFileNotFound = 2;
constexpr int kInvalidFilename = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
constexpr int kSharingViolation = 32;

// The message of code `code`, as FileError::what() gives it.
std::string FileErrorText(int code);

// Throws FileError for errno `err` about `path` (err() is `err`).
[[noreturn]] void ThrowErrno(int err, const std::string& path);

}  // namespace tv
