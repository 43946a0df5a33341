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

// Reads `cell` (UTF-8, its quoting in the file already undone) as a number
// under `style`; sets *micros (the value times kNumberScale, rounded half to
// even at the 7th decimal place) when it returns kNumber, else leaves it.
// The rules, in order (the README's table of the import says the same):
//  - spaces, no-break spaces (U+00A0, U+202F, U+2007) and thin spaces
//    (U+2009) around the text are ignored (tabs are not spaces); "N/A" may
//    be in any case;
//  - one sign: '-', '+' or U+2212 before the digits (a currency sign may
//    stand before or after it);
//  - one currency sign (any Unicode currency symbol: $, €, £, ¥, ₽, ...)
//    before or after the number, and one '%' after it (the value is as
//    written: "3.5%" is 3.5); spaces may stand between these signs and the
//    number ("- 5", "1.234,56 €", "3,5 %");
//  - digit groups separated by ' ', '\'', U+00A0, U+202F, U+2009 or
//    U+2007 are thousands (groups of three after the first);
//  - with both ',' and '.' in the number, the last of the two is the
//    decimal separator and the other separates thousands;
//  - with one of them only: several of it separate thousands; a single one
//    followed by other than exactly three digits is the decimal separator;
//    a single one followed by exactly three digits is the decimal separator
//    when it is the style's (',' with decimal_comma, else '.'), else it
//    separates thousands ("12,100" is 12100, "12.100" with decimal_comma
//    is 12100, "0,45" is 0.45 in every style) unless the digits before it
//    cannot be a first group of thousands: then it is the decimal separator
//    ("0,450" and ",450" are 0.45, "12345,678" is 12345.678, "1 234.567"
//    is 1234.567, "1.000E3" is 1000);
//  - a number with thousands separators has one kind of them, a first
//    group of 1 to 3 digits not starting with 0, groups of exactly three
//    after it and none after the decimal separator; else it is kNotANumber
//    ("1,2,3", "1234,567,890", "1 234,567,890"). Without them, leading
//    zeros are fine ("007"), and the decimal separator may begin or end
//    the number (".5", "5.");
//  - an exponent (e or E, optional sign, digits) after a number without
//    thousands separators ("1.5E-3", as workbooks store numbers);
//  - a suffix K, M or B (either case, right after the number), thousand,
//    million, billion;
//  - a range: two numbers joined by '-', U+2013 or U+2014 (spaces around
//    it allowed), each with its own signs, gives its low end (the smaller
//    of the two, whatever their order), or its high end with range_high.
// A value whose magnitude is 2^63 / kNumberScale or more, or which rounds
// to that, is kNotANumber; so is a range with such an end. Any other text
// is kNotANumber: letters, two numbers without a range dash, a lone '.'.
// Cost: O(|cell|), without allocating.
CellNumberKind ReadCellNumber(std::string_view cell, const NumberStyle& style, int64_t* micros);

// Reads the common cell fast: 1 to 12 digits, then, unless `style` has a
// decimal comma, perhaps a '.' and 1 to 6 digits ("1300", "0.45", "007.5").
// Returns true and sets *micros to what ReadCellNumber sets for that cell;
// returns false, leaving *micros, for any other cell (ReadCellNumber reads
// those). Cost: O(|cell|), a few cycles a byte.
bool ReadPlainNumber(std::string_view cell, const NumberStyle& style, int64_t* micros);

}  // namespace tv
