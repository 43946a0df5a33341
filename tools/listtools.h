// The list-file tools: whole-file operations on text list files. Each takes
// the paths and texts the main window's handlers read from their controls,
// and throws the platform's failures (FileError, Error); none shows anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/textfile.h"

namespace tv {

// Limit of duplicate removal and column strip.
constexpr int64_t kMaxListLines = 15000000;  // "Too many lines: the limit is 15000000"

// Copies every remaining line of `source` to `target`, each ended by CR LF.
void CopyLines(TextReader& source, TextWriter& target);

// "Save as": copies the phrase file `source` to `target` (created or emptied).
void CopyFileAs(const std::string& source, const std::string& target);

// "Add to list": appends the lines of `add_list` to `main_list`, which must
// exist. On failure the main list is cut back to its old length.
void AppendList(const std::string& main_list, const std::string& add_list);

// "Save to folder" (main list): copies `source` to folder/name; returns that
// path.
std::string CopyToFolder(const std::string& source, const std::string& folder,
                         const std::string& name);

// "Save to folder" (strip list): copies each of `files`, in order, into
// `folder` under its own file name.
void CopyFilesToFolder(const std::vector<std::string>& files, const std::string& folder);

// "Save as..": copies each of `files`, in order, to folder/name; calls
// `after_each` after each copy.
void CopyFilesAs(const std::vector<std::string>& files, const std::string& folder,
                 const std::string& name, const std::function<void()>& after_each);

// "Delete duplicates": rewrites `path` sorted, each line once ignoring case,
// empty lines dropped; returns the number of dropped lines. Atomic: on
// failure the file is unchanged.
int64_t RemoveDuplicates(const std::string& path);

// "Strip file(s)": cuts every line of `path` at its first comma, in place.
// Atomic: on failure the file is unchanged.
void StripFirstColumn(const std::string& path);

}  // namespace tv
