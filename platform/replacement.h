// Whole-file writes: a new file put at its name whole, or a new version of a
// text file put in its place whole; never a part of either.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/interrupt.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"

namespace tv {

// The new file both writers below fill: unnamed (O_TMPFILE) in the target's
// folder where the file system allows, so that even SIGKILL leaves nothing;
// elsewhere a hidden ".NAME.XXXXXX" beside the target, removed on failure and
// on SIGINT, SIGTERM and SIGHUP. LinkOver() puts it at the target's name with
// one rename, replacing whatever was there.
class StagedOutput : public LineOutput {
 protected:
  StagedOutput(std::string path, bool write_behind) : LineOutput(std::move(path), write_behind) {}
  ~StagedOutput() { DiscardStaged(); }

  // Opens the new file in the folder of `target`. Throws FileError about
  // path_ (the errno mapping of making the file: 5 when the folder is not
  // writable, 2 or 3 when it does not exist).
  void OpenStaged(const std::string& target);

  // Writes the rest, closes the new file and renames it to `target`; when
  // `only_if_free`, an unnamed file is linked at `target` directly unless a
  // name appeared there meanwhile. Throws FileError; the new file is then
  // gone and `target` unchanged.
  void LinkOver(const std::string& target, bool only_if_free);

  // Removes the new file. Never throws.
  void DiscardStaged() noexcept;

 private:
  std::string temp_;    // the new file's hidden name, while it has one
  bool unnamed_ = false;
  InterruptUndo undo_;  // removes temp_ on an interrupt
};

// A new file at exactly `path`, by the writing rule (or raw bytes), that
// appears there whole at Commit(). Until then nothing at `path` changes; a
// NewFile that fails, is destroyed without Commit() or is interrupted leaves
// no file behind and an earlier file of that name untouched. What was at
// `path` is replaced, never written through: a symbolic link or another hard
// link there keeps its target's bytes. The new file keeps the permission bits
// of a regular file it replaces (and, where allowed, its owner and group).
// Commit() does not sync to disk: the file is whole against signals, full
// disks and failures, not against a power cut.
class NewFile : public StagedOutput {
 public:
  // Starts the file. Throws FileError: 2 for the empty path; 5 when `path`
  // names something other than a regular file, a symbolic link or nothing
  // (a folder, a pipe, a device), or a regular file the user may not write;
  // 32 when that file is open elsewhere; else the errno mapping of making
  // the new file. Never waits on a pipe.
  explicit NewFile(const std::string& path);

  // Without a successful Commit(): the new file is removed. Never throws.
  ~NewFile();

  // Puts the file at its name. Throws FileError; nothing at `path` changed.
  void Commit();

  // A name under which a library that writes only to named files opens the
  // new file ("/proc/self/fd/N"): what it writes there is what Commit()
  // puts at `path`. Valid until Commit(); write nothing through this object
  // as well.
  std::string OpenName() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int old_fd_ = -1;     // the file replaced, holding its exclusive share
};

// A new version of a text file, written (by the writing rule) to a new file
// in the same folder and put in the file's place by Commit(). Until then
// the file keeps every byte; a replacement that fails, is destroyed or is
// interrupted leaves no new file behind.
class FileReplacement : public StagedOutput {
 public:
  // Starts replacing the file that `source` reads; `source` must have been
  // opened with TextReader::Access::kRewrite and may go on reading the old
  // bytes. A symbolic link is followed: the file it names is replaced.
  // Throws FileError: 32 when the file is open elsewhere (another reader or
  // writer, in this process or another); 5 when the new file cannot take
  // the file's owner and group; else the errno mapping of making the new
  // file (5 when the folder is not writable).
  explicit FileReplacement(TextReader& source);

  // Without a successful Commit(): the new file is removed. Never throws.
  ~FileReplacement();

  // Writes the rest, syncs the new file to disk and renames it over the
  // file, with the file's permission bits, owner and group. Other hard
  // links of the file keep the old bytes. Throws FileError; the file is
  // then unchanged and the new file gone.
  void Commit();

 private:
  void Discard() noexcept;

  std::string target_;  // the file that is replaced
  int source_fd_ = -1;  // the reader's descriptor, holding the exclusive share
};

// Runs write(out) with `out` a NewFile at `path`, then commits it; or, when
// `path` means standard output (StandardOutput::Names), with `out` standard
// output. Throws what NewFile and write throw; a file is then not made.
void WriteWhole(const std::string& path, const std::function<void(LineOutput&)>& write);

}  // namespace tv
