/*
 * Converts between text and whole numbers: the parsers build a value from the leftmost digit on,
 * the formatter takes digits off the right end. TextToInt refuses bad text by throwing an Error
 * that quotes it, ParseDecimal by returning false with its output untouched.
 */
#include "platform/number.h"

#include <string>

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
  if (i == text.size()) throw fail();
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) throw fail();
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checked after each digit, so the next multiplication by 10 or 16 cannot wrap 64 bits.
    // 2147483648 passes here because it is valid after a minus; without one it is refused below.
    if (value > (hex ? 0xFFFFFFFFull : 2147483648ull)) throw fail();
  }
  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Unsigned negation wraps modulo 2^32, so -$FFFFFFFF gives 1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) return static_cast<int32_t>(0 - static_cast<int64_t>(value));
  if (value > 2147483647ull) throw fail();
  return static_cast<int32_t>(value);
}

bool ParseDecimal(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Tested before multiplying, as a wrapped product could look valid: 1844674407370955161 may
    // still take a final 5, but not a 6.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

std::string DecimalText(uint128_t value) {
  // The largest 128-bit value has 39 digits.
  char digits[40];
  size_t n = sizeof digits;
  // The body runs once even for zero, which gives "0".
  do {
    digits[--n] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(digits + n, sizeof digits - n);
}

}  // namespace tv
