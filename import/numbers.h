// Numbers in the cells of imported keyword tables: thousands separators,
// decimal points or commas, percent and currency signs, ranges such as
// "1K – 10K", and the marks that mean "no value". Values are exact
// fixed-point integers (millionths), so sums never depend on order.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv {

// One millionth: a cell's value v is held as v * kNumberScale.
constexpr int64_t kNumberScale = 1000000;

// How a file writes its numbers.
struct NumberStyle {
  // A lone comma is a decimal comma (files delimited by ';'), else a lone
  // point is the decimal point. See ReadCellNumber.
  bool decimal_comma = false;
  // Of a range ("1K – 10K"), the high end instead of the low one.
  bool range_high = false;
};

// What a cell holds as a number.
enum class CellNumberKind {
  kNumber,   // a number: *micros is set
  kNone,     // no value: empty, "-", "--", an en or em dash, "N/A" (after trimming)
  kNotANumber,  // text that is none of these
};

// Reads `cell` (UTF-8) as a number under `style`; sets *micros (the value
// times kNumberScale, rounded half to even at the 7th decimal place) when
// it returns kNumber, else leaves it. The rules, in order (the README's
// table says the same):
//  - spaces, no-break spaces (U+00A0, U+202F, U+2007) and thin spaces
//    (U+2009) around the text are ignored;
//  - one sign: '-', '+' or U+2212 before the digits (a currency sign may
//    stand before or after it);
//  - one currency sign (any Unicode currency symbol: $, €, £, ¥, ₽, ...)
//    before or after the number, and one '%' after it (the value is as
//    written: "3.5%" is 3.5);
//  - digit groups separated by ' ', '\'', U+00A0, U+202F, U+2009 or
//    U+2007 are thousands (groups of three after the first);
//  - with both ',' and '.' in the number, the last of the two is the
//    decimal separator and the other separates thousands;
//  - with one of them only: several of it separate thousands; a single one
//    followed by other than exactly three digits is the decimal separator;
//    a single one followed by exactly three digits is the decimal separator
//    when it is the style's (',' with decimal_comma, else '.'), else it
//    separates thousands ("12,100" is 12100, "12.100" with decimal_comma
//    is 12100, "0,45" is 0.45 in every style);
//  - an exponent (e or E, optional sign, digits) after a number without
//    thousands separators ("1.5E-3", as workbooks store numbers);
//  - a suffix K, M or B (either case), thousand, million, billion;
//  - a range: two numbers joined by '-', U+2013 or U+2014 (spaces around
//    it allowed) gives its low end, or its high end with range_high.
// A value whose magnitude is 2^63 / kNumberScale or more is kNotANumber.
// Cost: O(|cell|).
CellNumberKind ReadCellNumber(std::string_view cell, const NumberStyle& style, int64_t* micros);

}  // namespace tv
