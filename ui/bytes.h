// The conversions between the system's bytes (phrases, group names, paths)
// and Qt's text, in the windows.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tv {

// Returns `bytes` as the windows show them: decoded as UTF-8 when they are
// valid UTF-8, else as Latin-1. The bytes themselves are never changed.
QString ShowBytes(std::string_view bytes);

// Returns the bytes of a path typed or chosen in a window (QFile::encodeName).
std::string PathBytes(const QString& path);

// Returns the bytes of other typed text: UTF-8.
std::string TextBytes(const QString& text);

}  // namespace tv
