// How the system names itself and words its failures for the user.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Returns the application title for the program file `program_path`: its
// name without the folder, cut at the first full stop, first character kept,
// every later one lower-cased.
std::string AppTitle(std::string_view program_path);

// Returns `message` as the error box shows it: with a full stop added when
// its last byte is above that of the full stop.
std::string ErrorBoxText(std::string_view message);

// Returns `name` (a file name, or any text from outside) fit to stand in a
// message on a terminal or in a box: as it is when it holds no control byte
// (below 32, or 127) and !always; else in the shell's quoting, as GNU tools
// quote names: printable runs in '...' (a ' as '\''), control bytes as
// $'\n', $'\t', $'\r' or $'\ooo' (octal), so 'a'$'\n''b.txt' for a
// name with a newline. Nothing in the result can end a line or drive a
// terminal. Cost: O(|name|).
std::string QuoteName(std::string_view name, bool always = false);

}  // namespace tv
