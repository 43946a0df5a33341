// Small text helpers shared by every layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

// Returns the 32-bit value of `text`: leading spaces (byte 32 only), one
// optional + or -, then decimal digits, or hexadecimal digits after $, x, X,
// 0x or 0X, and nothing after them. Decimal values must lie in the int32
// range; hexadecimal values up to FFFFFFFF are taken as two's complement
// (and then negated after a -). Throws Error("'<text>' is not a valid
// integer value") for any other text, the empty one included. Cost: O(n).
int32_t TextToInt(std::string_view text);

// Returns the 1-based position of the first occurrence of `sub` in `text`
// (case-sensitive, every byte counts), or 0 when there is none or either is
// empty.
size_t SubstringPos(std::string_view sub, std::string_view text);

// Returns the application title for the program file `program_path`: its
// name without the folder, cut at the first full stop, first character kept,
// every later one lower-cased.
std::string AppTitle(std::string_view program_path);

// Returns the file-name part of `path`: the text after its last '/', or the
// whole path when it has none.
std::string_view FileNamePart(std::string_view path);

// Returns `folder` + '/' + `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

// Returns `message` as the error box shows it: with a full stop added when
// its last byte is above that of the full stop.
std::string ErrorBoxText(std::string_view message);

}  // namespace tv
