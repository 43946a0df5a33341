// One line of the CSV the system writes and reads back: fields separated by
// commas, a field quoted with '"' (an inner '"' doubled) when it holds a
// comma, a '"', a CR or an LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv {

// Returns whether `field` must be quoted: it holds a comma, a '"', a CR or
// an LF. Cost: O(|field|).
inline bool CsvNeedsQuotes(std::string_view field) {
  for (const char c : field) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Appends `field` to *out as one CSV field. Cost: O(|field|).
void AppendCsvField(std::string_view field, std::string* out);

// Returns whether `line` has a field `n` (1-based); sets *out to its text
// then, unquoted. A field that is not quoted ends at the next comma; a
// quoted one at its closing quote. Cost: O(bytes up to the field's end).
bool CsvField(std::string_view line, size_t n, std::string* out);

}  // namespace tv
