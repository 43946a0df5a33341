// The sharing rule of text list files, between every open of a file in this
// process and in any other process of the machine: a file open for reading
// cannot be opened for writing or appending; a file open for writing or
// appending cannot be opened again at all. An open that breaks the rule
// fails with FileError 32 before it changes anything.
//
// Each open takes an open file description lock on the whole file, shared
// for reading and exclusive for writing; closing the descriptor ends it. A
// file system without such locks gives no protection and no error.
#pragma once

#include <string>

namespace tv {

// Takes the share of the open descriptor `fd` (of the file `path`, named in
// the error): shared when !writing (fd must be readable), exclusive when
// writing (fd must be writable). Taking the exclusive share on a descriptor
// that holds the shared one upgrades it, when no other open holds a share.
// Throws FileError(32, path) on a conflict. Cost: one system call.
void TakeShare(int fd, bool writing, const std::string& path);

}  // namespace tv
