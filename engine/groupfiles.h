// Writing groups to files: one text list file per group, named after the
// group, in a folder the caller chose. Used by the groups window's
// "Save Groups" and by the command-line program; no window state here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/store.h"

namespace tv {

// Returns the file name of a group named `group_name`: the name with every
// '/', '\' and byte 0 turned into '_' (so the file stays in the chosen
// folder), then ".txt" in rmText or ".csv" in rmCsv. Cost: O(length).
std::string GroupFileName(std::string_view group_name, TReadMode mode);

// Returns the paths in `folder` of the files of `groups` (numbers in
// 1..store.GroupCount()), in their order: GroupFileName of each, except
// that a name an earlier group of the list already has gets " (2)",
// " (3)", ... before its extension, the first number that makes it new
// (groups "a/b", "a_b": "a_b.txt", "a_b (2).txt"). Changes nothing.
// Cost: O(bytes of the names), expected.
std::vector<std::string> GroupFilePaths(const TPhraseStore& store, const std::vector<int>& groups,
                                        TReadMode mode, const std::string& folder);

// Writes group g (1..store.GroupCount()) to the file at `path`, whole or not
// at all (NewFile: a link or file planted there is replaced, never written
// through): the lines of ListGroupElements(store, g, mode, true), each ended
// by CR LF. Throws FileError when the file cannot be made or written; an
// earlier file of that name is then untouched. Changes nothing in the store.
// Cost: linear in the bytes written plus the scan of the inserted phrases.
void WriteGroupFileAt(const TPhraseStore& store, int g, TReadMode mode, const std::string& path);

// Writes group g to folder/GroupFileName(name, mode) as WriteGroupFileAt
// does, and returns that path. For tests: the programs name all their files
// first (GroupFilePaths), so that colliding names get distinct files.
std::string WriteGroupFile(const TPhraseStore& store, int g, TReadMode mode,
                           const std::string& folder);

}  // namespace tv
