// Paths: the folder separator is '/'; a path's file-name part is the text
// after its last '/'. Every split and join of a path happens here.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Returns the file-name part of `path`: the text after its last '/', or the
// whole path when it has none.
std::string_view FileNamePart(std::string_view path);

// Returns the folder part of `path`: the text before its last '/', "/" when
// that '/' is the first byte, "." when there is none.
std::string FolderPart(std::string_view path);

// Returns `folder` + '/' + `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace tv
