// The substring rule: where one byte string first occurs in another.
#pragma once

#include <cstddef>
#include <string_view>

namespace tv {

// Returns the 1-based position of the first occurrence of `sub` in `text`
// (case-sensitive, every byte counts), or 0 when there is none or either is
// empty.
size_t SubstringPos(std::string_view sub, std::string_view text);

}  // namespace tv
