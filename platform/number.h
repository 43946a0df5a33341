// Whole numbers typed by the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

// Returns the 32-bit value of `text`: leading spaces (byte 32 only), one
// optional + or -, then decimal digits, or hexadecimal digits after $, x, X,
// 0x or 0X, and nothing after them. Decimal values must lie in the int32
// range; hexadecimal values up to FFFFFFFF are taken as two's complement
// (and then negated after a -). Throws Error("'<text>' is not a valid
// integer value") for any other text, the empty one included. Cost: O(n).
int32_t TextToInt(std::string_view text);

// Returns whether `text` is one or more decimal digits and nothing else,
// with a value below 2^64; sets *value then (else leaves it). The whole
// numbers of the command line and of volume fields. Cost: O(n).
bool ParseDecimal(std::string_view text, uint64_t* value);

// An unsigned 128-bit whole number, for sums that must not wrap.
__extension__ typedef unsigned __int128 uint128_t;
// A signed 128-bit whole number, for sums of signed values.
__extension__ typedef __int128 int128_t;

// Returns `value` in plain decimal digits. Cost: O(digits).
std::string DecimalText(uint128_t value);

}  // namespace tv
