// Rewriting a text file in place, whole or not at all.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/interrupt.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"

namespace tv {

// A new version of a text file, written (by the writing rule) to a new file
// in the same folder and put in the file's place by Commit(). Until then
// the file keeps every byte; a replacement that fails, is destroyed or is
// interrupted leaves no new file behind. Where the file system has unnamed
// files (O_TMPFILE) the new file has no name until the commit, so that even
// SIGKILL leaves nothing; elsewhere it is a hidden file removed on failure
// and on SIGINT, SIGTERM and SIGHUP.
class FileReplacement : public LineOutput {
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
  std::string temp_;    // the new file's name, while it has one
  int source_fd_ = -1;  // the reader's descriptor, holding the exclusive share
  bool unnamed_ = false;
  InterruptUndo undo_;  // removes temp_ on an interrupt
};

}  // namespace tv
