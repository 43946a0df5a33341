// The files one operation reads and writes, named before any of them is
// touched, so that no output can replace an input or another output.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"

namespace tv {

// Two names of one file among an operation's files: `first` and `second`
// are their roles as the caller labelled them ("PHRASEFILE", "--table"),
// path() the second's name. what() reads "SECOND and FIRST name the same
// file 'PATH'" (the path quoted by QuoteName).
class FileClash : public Error {
 public:
  FileClash(std::string first, std::string second, const std::string& path);
  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }

 private:
  std::string first_, second_;
};

// Inputs and outputs of one operation. Two names are the same file when
// both name an existing file, through any symbolic or hard links, that is
// one file (device and inode); or when they are the same place: the real
// path of the folder and the name. Holds copies of what it is given.
class FileSet {
 public:
  // Adds the input `path`, called `label` in a clash. Inputs may name one
  // file; a missing input is kept by its place. Cost: a stat and a realpath
  // of its folder.
  void AddInput(const std::string& path, std::string label);

  // Adds the output `path`, called `label`. Throws FileClash when it is the
  // same file as an input or an earlier output; FileError(5, path) when
  // something other than a regular file, a symbolic link or nothing is
  // there (a folder, a pipe, a device). Standard output ("-" or
  // /dev/stdout, StandardOutput::Names) is one output, and the same file as
  // the file it is redirected to. Changes no file. Cost: an lstat, a stat
  // and a realpath of the folder (the last folder's is reused).
  void AddOutput(const std::string& path, std::string label);

 private:
  struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
  };
  struct FileIdHash {
    size_t operator()(const FileId& id) const {
      return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 31 + id.dev);
    }
  };

  // Registers `path` under its place and file; an output first checks both.
  void Add(const std::string& path, std::string label, bool output);
  std::string PlaceOf(const std::string& path);

  std::vector<std::string> named_;  // the labels, by entry
  std::unordered_map<std::string, size_t> by_place_;
  std::unordered_map<FileId, size_t, FileIdHash> by_file_;
  std::string last_folder_, last_real_folder_;
};

}  // namespace tv
