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

}  // namespace tv
