// The list-file tools: whole-file operations on text list files. Each takes
// the paths and texts the main window's handlers read from their controls,
// and throws the platform's failures (FileError, Error); none shows anything.
//
// Every copy opens its source before its target and closes the target
// first. A target that is its own open source fails with FileError 32 when
// it is opened, before anything is truncated, so that file is unchanged. No
// file stays open after a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/textreader.h"
#include "platform/textwriter.h"

namespace tv {

// Limit of duplicate removal and column strip.
constexpr int64_t kMaxListLines = 15000000;  // "Too many lines: the limit is 15000000"

// Copies every remaining line of `source` to `target`, each ended by CR LF:
// the copy holds the lines by the reading rules (lone CRs dropped, byte 26
// honoured, a final break added). Throws FileError on a read or write error
// (`target` keeps what reached it). Cost: linear; holds the source's bytes
// in memory while it copies.
void CopyLines(TextReader& source, TextWriter& target);

// "Save as": copies the phrase file `source` to `target` (created or
// emptied; a symbolic link is written through as cp does, one that names
// nothing fails with 2). Throws FileError; a failed copy may leave `target` partly
// written. Cost: as CopyLines.
void CopyFileAs(const std::string& source, const std::string& target);

// "Add to list": appends the lines of `add_list` to `main_list` after its
// last byte (a last line without a break is joined by the first added line).
// `main_list` must exist: FileError 2 otherwise, and it is not created. On
// any failure the main list is cut back to its old length. Cost: as
// CopyLines.
void AppendList(const std::string& main_list, const std::string& add_list);

// "Save to folder" (main list): copies `source` to folder/name (created or
// emptied); returns that path. Throws like CopyFileAs.
std::string CopyToFolder(const std::string& source, const std::string& folder,
                         const std::string& name);

// "Save to folder" (strip list): copies each of `files`, in order, into
// `folder` under its own file name; a later file of the same name replaces
// an earlier copy. Stops at the first failure; earlier copies stay. Calls
// before_each(i), when set, before copying files[i]; what it throws ends the
// copies there.
void CopyFilesToFolder(const std::vector<std::string>& files, const std::string& folder,
                       const std::function<void(size_t)>& before_each = {});

// "Save as..": copies each of `files`, in order, to folder/name, so the last
// one remains; calls `after_each` (when set) after each copy. Stops at the
// first failure; `after_each` is not called for the failed copy.
void CopyFilesAs(const std::vector<std::string>& files, const std::string& folder,
                 const std::string& name, const std::function<void()>& after_each);

// "Delete duplicates": rewrites `path` sorted by the system's quicksort,
// each line once ignoring case (the case-variant the sort puts first), empty
// lines and lines beginning with byte 0 dropped; returns the number of
// dropped lines. Throws FileError, or Error("Too many lines: the limit is
// 15000000") past kMaxListLines lines; FileError 5 for a file the user may
// not write, 32 when it is open elsewhere (in any process). Atomic through
// FileReplacement: on failure or interrupt `path` is unchanged and no new
// file remains; on success it keeps its permission bits, owner and group. Cost: O(bytes + n log n)
// time; memory is the file's bytes plus, at its peak (while ranking), about
// 100 bytes a line.
int64_t RemoveDuplicates(const std::string& path);

// "Strip file(s)": cuts every line of `path` at its first comma (a line
// without one stays whole) and rewrites the file. Fails and is atomic like
// RemoveDuplicates. Cost: linear; the file's bytes plus 16 bytes a line.
void StripFirstColumn(const std::string& path);

}  // namespace tv
