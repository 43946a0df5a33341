#include "platform/messages.h"

#include <cstdint>

#include "platform/path.h"

namespace tv {

std::string AppTitle(std::string_view program_path) {
  std::string_view name = FileNamePart(program_path);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] + 32);
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

namespace {

// Returns the length of the valid UTF-8 sequence at p[0, n) (1 to 4), or 0
// when the bytes there are no valid UTF-8.
size_t Utf8Length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string QuoteName(std::string_view name, bool always) {
  // Each byte is shown as it is, or escaped: control bytes, C1 controls
  // (U+0080 to U+009F) and bytes that are no valid UTF-8, which a terminal
  // may take for a control.
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  std::string escape(n, 0);
  bool any = false;
  for (size_t i = 0; i < n;) {
    const size_t len = Utf8Length(p + i, n - i);
    const bool c1 = len == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0;
    if (len == 0 || c1 || p[i] < 32 || p[i] == 127) {
      const size_t m = len == 0 ? 1 : len;
      for (size_t k = 0; k < m; ++k) escape[i + k] = 1;
      any = true;
      i += m;
    } else {
      i += len;
    }
  }
  if (!any && !always) return std::string(name);
  std::string out;
  bool open = false;  // inside '...'
  bool dollar = false;  // inside $'...'
  for (size_t i = 0; i < n; ++i) {
    const unsigned char u = p[i];
    if (escape[i]) {
      if (open) out += '\'';
      open = false;
      if (!dollar) out += "$'";
      dollar = true;
      switch (u) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
          out += '\\';
          out += static_cast<char>('0' + (u >> 6));
          out += static_cast<char>('0' + ((u >> 3) & 7));
          out += static_cast<char>('0' + (u & 7));
      }
      continue;
    }
    if (dollar) out += '\'';
    dollar = false;
    if (!open) out += '\'';
    open = true;
    if (u == '\'') {
      out += "'\\''";
    } else {
      out += static_cast<char>(u);
    }
  }
  if (open || dollar) out += '\'';
  if (out.empty()) out = "''";
  return out;
}

}  // namespace tv
