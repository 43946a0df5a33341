// One line of the CSV the system writes and reads back: fields separated by
// commas, a field quoted with '"' (an inner '"' doubled) when it holds a
// comma, a '"', a CR or an LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tv {

// Returns whether `field` must be quoted: it holds a comma, a '"', a CR or
// an LF. Cost: O(|field|).
inline bool CsvNeedsQuotes(std::string_view field) {
  // Eight bytes at a time: a byte of x is zero where the block equals c.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto has = [](uint64_t block, unsigned char c) {
    const uint64_t x = block ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  const char* p = field.data();
  size_t n = field.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t block;
    std::memcpy(&block, p, 8);
    if (has(block, ',') || has(block, '"') || has(block, '\r') || has(block, '\n')) return true;
  }
  for (; n > 0; ++p, --n) {
    if (*p == ',' || *p == '"' || *p == '\r' || *p == '\n') return true;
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
