/*
 * Searches with memchr for a single byte, otherwise with string_view::find, and returns the offset
 * plus one.
 */
#include "platform/substring.h"

#include <cstring>

namespace tv {

size_t SubstringPos(std::string_view sub, std::string_view text) {
  // Without this test, find would match an empty `sub` at offset 0.
  if (sub.empty() || text.empty()) return 0;
  if (sub.size() == 1) {
    const void* hit = std::memchr(text.data(), sub[0], text.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) + 1 : 0;
  }
  const size_t at = text.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace tv
