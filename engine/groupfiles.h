// Writing groups to files: one text list file per group, named after the
// group, in a folder the caller chose. Used by the groups window's
// "Save Groups" and by the command-line program; no window state here.
#pragma once

#include <string>
#include <string_view>

#include "engine/store.h"

namespace tv {

// Returns the file name of a group named `group_name`: the name with every
// '/', '\' and byte 0 turned into '_' (so the file stays in the chosen
// folder), then ".txt" in rmText or ".csv" in rmCsv. Cost: O(length).
std::string GroupFileName(std::string_view group_name, TReadMode mode);

// Writes group g (1..store.GroupCount()) to folder/GroupFileName(name, mode),
// created or emptied at exactly that name (TextWriter::Mode::kCreateHere: a
// link planted there is replaced, never followed): the lines of ListGroupElements(store, g, mode, true),
// each ended by CR LF. Returns that path. Throws FileError when the file
// cannot be created or written; a file that failed part-way keeps the lines
// that reached it. Changes nothing in the store. Cost: linear in the bytes
// written plus the scan of the inserted phrases.
std::string WriteGroupFile(const TPhraseStore& store, int g, TReadMode mode,
                           const std::string& folder);

}  // namespace tv
