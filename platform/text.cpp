/*
 * Parses integers strictly and handles names, paths and messages as plain bytes, with ASCII tests
 * that ignore the locale. FileNamePart returns a view into its argument, which must outlive it;
 * AppTitle copies from that view before changing letters.
 */
#include "platform/text.h"

#include <cstring>

#include "platform/errors.h"

namespace tv {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t TextToInt(std::string_view text) {
  const auto fail = [&]() -> Error {
    return Error("'" + std::string(text) + "' is not a valid integer value");
  };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // No digits are left after the spaces, sign and prefix, as in "-" or "0x".
  if (i == text.size()) throw fail();
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) throw fail();
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Testing after every digit keeps `value` far below 64 bits, so it cannot wrap. The decimal
    // limit is one above the int32 maximum so that -2147483648 passes; without the minus it fails
    // further down.
    if (value > (hex ? 0xFFFFFFFFull : 2147483648ull)) throw fail();
  }
  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Unsigned negation wraps modulo 2^32: "-$1" gives FFFFFFFF, which is -1, and "-$FFFFFFFF"
    // gives 1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) return static_cast<int32_t>(0 - static_cast<int64_t>(value));
  if (value > 2147483647ull) throw fail();
  return static_cast<int32_t>(value);
}

size_t SubstringPos(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) return 0;
  if (sub.size() == 1) {
    const void* hit = std::memchr(text.data(), sub[0], text.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1 : 0;
  }
  const size_t at = text.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string AppTitle(std::string_view program_path) {
  std::string_view name = FileNamePart(program_path);
  // With no full stop, find returns npos and the whole name stays; "/opt/MyTool.v2.bin" ends as
  // "Mytool".
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] + 32);
  }
  return title;
}

std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  // The slash is added unconditionally, so an empty folder gives "/name".
  path.append(folder).append(1, '/').append(name);
  return path;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The unsigned cast makes bytes above 127, such as the end of a UTF-8 letter, count as above the
  // full stop; "Done!" stays as it is, while "Error 5" gains one.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace tv
