/*
 * Records each file of an operation under its place (folder, resolved where it can be, plus name)
 * and, when it exists, its device and inode, and refuses an output that matches an entry on
 * either. The place catches files that do not exist yet; the inode catches links. Only outputs are
 * checked, against what was added before them, so inputs must be added first.
 */
#include "platform/fileset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/messages.h"
#include "platform/path.h"
#include "platform/textwriter.h"

namespace tv {

// The base is initialised first, so the message is built from both labels before the members take
// them by move.
FileClash::FileClash(std::string first, std::string second, const std::string& path)
    : Error(StandardOutput::Names(path)
                ? second + " (standard output) and " + first + " name the same file"
                : second + " and " + first + " name the same file " + QuoteName(path, true),
            path),
      first_(std::move(first)),
      second_(std::move(second)) {}

std::string FileSet::PlaceOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  if (folder != last_folder_ || last_real_folder_.empty()) {
    last_folder_ = folder;
    char* real = ::realpath(folder.c_str(), nullptr);
    last_real_folder_ = real != nullptr ? real : folder;  // a missing folder: as written
    std::free(real);
  }
  std::string_view name = FileNamePart(path);
  if (name == "." || name == ".." || name.empty()) {
    // Not a file's name; the place is the path itself, resolved where it can be.
    char* real = ::realpath(path.c_str(), nullptr);
    std::string place = real != nullptr ? real : path;
    std::free(real);
    return place;
  }
  // The name itself is not resolved: a symbolic link keeps its own place, and its target is
  // matched by inode in Add.
  return JoinPath(last_real_folder_, name);
}

void FileSet::Add(const std::string& path, std::string label, bool output) {
  const bool standard = output && StandardOutput::Names(path);
  if (output && !standard) {
    struct stat lst;
    if (!path.empty() && ::lstat(path.c_str(), &lst) == 0 && !S_ISLNK(lst.st_mode) &&
        !S_ISREG(lst.st_mode)) {
      throw FileError(kAccessDenied, path);
    }
  }
  const size_t index = named_.size();
  // Standard output is one place, and the file it goes to when that is one.
  const std::string place = standard ? "-" : PlaceOf(path);
  struct stat st;
  // A terminal or pipe on standard output is not a regular file, so it gets no inode entry.
  const bool exists = standard ? ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                               : !path.empty() && ::stat(path.c_str(), &st) == 0;
  const auto clash = [&](size_t other) -> FileClash {
    return FileClash(named_[other], label, path);
  };
  if (output) {  // inputs may share a file: reading twice harms nothing
    if (const auto it = by_place_.find(place); it != by_place_.end()) throw clash(it->second);
    if (exists) {
      if (const auto it = by_file_.find(FileId{st.st_dev, st.st_ino}); it != by_file_.end()) {
        throw clash(it->second);
      }
    }
  }
  // Reached only once the checks have passed, so a refused output leaves no entry behind.
  named_.push_back(std::move(label));
  // emplace keeps the first entry: with inputs 0 and 1 on one file, a later clash names input 0.
  by_place_.emplace(place, index);
  if (exists) by_file_.emplace(FileId{st.st_dev, st.st_ino}, index);
}

void FileSet::AddInput(const std::string& path, std::string label) { Add(path, std::move(label), false); }

void FileSet::AddOutput(const std::string& path, std::string label) { Add(path, std::move(label), true); }

}  // namespace tv
