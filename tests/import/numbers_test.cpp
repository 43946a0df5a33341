/*
 * Checks the two readers that turn a cell's text into a whole count of millionths, ReadCellNumber
 * and the narrower ReadPlainNumber. A table of cells first pins the kind and value ReadCellNumber
 * gives for each spelling, sign, range and bound. A second table then uses ReadCellNumber as the
 * yardstick for ReadPlainNumber, so its rows need no values of their own. Last, random numbers are
 * written out in a style and read back, against a result worked out separately in 128-bit
 * integers. The tables also check that a refused cell leaves the caller's variable as it was.
 */
#include "import/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/number.h"

namespace tv {
namespace {

// One whole unit in the result. The rows add decimals as bare millionths, 12.1 being 12 * k +
// 100000, so they hold only while the scale is a million.
constexpr int64_t k = kNumberScale;
constexpr CellNumberKind kNumber = CellNumberKind::kNumber;
constexpr CellNumberKind kNone = CellNumberKind::kNone;
constexpr CellNumberKind kNaN = CellNumberKind::kNotANumber;
// The first flag makes the comma the decimal mark, the second takes the high end of a range
// instead of the low one. Both are bools set by position, so swapping the members of NumberStyle
// would still compile and change what the rows test.
constexpr NumberStyle kPoint{false, false};
constexpr NumberStyle kComma{true, false};
constexpr NumberStyle kPointHigh{false, true};
constexpr NumberStyle kCommaHigh{true, true};
// What *micros holds before the call; it must stay when no number is read.
constexpr int64_t kUntouched = 0x5EED;

TEST(ReadCellNumberTest, Table) {
  // A row's micros counts only when its kind is kNumber; the 0 in the other rows is filler and is
  // not compared. The style settles cells that can be read two ways: "12,100" is 12100 with a
  // decimal point and 12.1 with a decimal comma. Where the digits leave no doubt they win over the
  // style, so "12,10" is 12.1 even in the point style, as two digits are no group of thousands.
  const struct {
    const char* name;
    const char* cell;
    NumberStyle style;
    CellNumberKind kind;
    int64_t micros;
  } kRows[] = {
      // Plain numbers and signs.
      {"Integer", "12100", kPoint, kNumber, 12100 * k},
      {"LeadingZeros", "007", kPoint, kNumber, 7 * k},
      {"NegativeZero", "-0", kPoint, kNumber, 0},
      {"PlusSign", "+5", kPoint, kNumber, 5 * k},
      {"MinusSign", "-5", kComma, kNumber, -5 * k},
      {"UnicodeMinus", "\u22125", kPoint, kNumber, -5 * k},
      {"SignApartFromDigits", "- 5", kPoint, kNumber, -5 * k},
      {"TwoSigns", "+-5", kPoint, kNaN, 0},
      {"SignAfterNumber", "5-", kPoint, kNaN, 0},
      // Spaces around the text.
      {"SpacesAround", "  42  ", kPoint, kNumber, 42 * k},
      {"NoBreakSpacesAround", "\u00A042\u202F", kPoint, kNumber, 42 * k},
      {"FigureAndThinSpacesAround", "\u2007 42\u2009", kPoint, kNumber, 42 * k},
      {"TabIsNotASpace", "\t42", kPoint, kNaN, 0},
      // Marks of no value.
      {"Empty", "", kPoint, kNone, 0},
      {"OnlySpaces", " \u00A0 ", kPoint, kNone, 0},
      {"Dash", " - ", kPoint, kNone, 0},
      {"DoubleDash", "--", kPoint, kNone, 0},
      {"EnDash", "\u2013", kPoint, kNone, 0},
      {"EmDash", "\u2014", kComma, kNone, 0},
      {"NotAvailable", "N/A", kPoint, kNone, 0},
      {"NotAvailableLowerCase", " n/a", kPoint, kNone, 0},
      {"TripleDash", "---", kPoint, kNaN, 0},
      {"UnicodeMinusAlone", "\u2212", kPoint, kNaN, 0},
      // One ',' or '.'.
      {"CommaThousands", "12,100", kPoint, kNumber, 12100 * k},
      {"CommaThreeDecimalsInCommaStyle", "12,100", kComma, kNumber, 12 * k + 100000},
      {"PointThousandsInCommaStyle", "12.100", kComma, kNumber, 12100 * k},
      {"PointThreeDecimalsInPointStyle", "12.100", kPoint, kNumber, 12 * k + 100000},
      {"DecimalCommaInPointStyle", "0,45", kPoint, kNumber, 450000},
      {"DecimalCommaInCommaStyle", "0,45", kComma, kNumber, 450000},
      {"CommaBeforeTwoDigits", "12,10", kPoint, kNumber, 12 * k + 100000},
      {"CommaBeforeFourDigits", "1,2345", kPoint, kNumber, k + 234500},
      {"CommaAfterZeroIsDecimal", "0,450", kPoint, kNumber, 450000},
      {"CommaAfterLongFirstGroupIsDecimal", "12345,678", kPoint, kNumber, 12345 * k + 678000},
      {"LeadingPoint", ".5", kPoint, kNumber, 500000},
      {"LeadingCommaBeforeThreeDigits", ",500", kPoint, kNumber, 500000},
      {"TrailingPoint", "5.", kPoint, kNumber, 5 * k},
      {"LonePoint", ".", kPoint, kNaN, 0},
      {"LoneComma", " , ", kComma, kNaN, 0},
      // Several of one of them.
      {"SeveralCommas", "1,234,567", kComma, kNumber, 1234567 * k},
      {"SeveralPoints", "1.234.567", kPoint, kNumber, 1234567 * k},
      {"BadGrouping", "1,2,3", kPoint, kNaN, 0},
      {"ShortLastGroup", "1,234,56", kPoint, kNaN, 0},
      {"LongFirstGroup", "1234,567,890", kPoint, kNaN, 0},
      {"ZeroFirstGroup", "0,450,000", kPoint, kNaN, 0},
      {"TrailingThousandsMark", "1,234,", kPoint, kNaN, 0},
      {"AdjacentMarks", "1,.5", kPoint, kNaN, 0},
      // Both ',' and '.'.
      {"CommaLastIsDecimal", "1.234,56", kPoint, kNumber, 1234 * k + 560000},
      {"PointLastIsDecimal", "1,234.56", kComma, kNumber, 1234 * k + 560000},
      {"BothWithThreeDecimals", "1.234.567,891", kPoint, kNumber, 1234567 * k + 891000},
      {"DecimalMarkTwice", "1,234.5.6", kPoint, kNaN, 0},
      {"BothWithBadGroup", "1,23.45", kPoint, kNaN, 0},
      {"GroupAfterDecimal", "1.234,567 890", kComma, kNaN, 0},
      // Digit groups apart by spaces or apostrophes.
      {"SpaceGroups", "12 100", kPoint, kNumber, 12100 * k},
      {"ApostropheGroups", "1'234'567", kPoint, kNumber, 1234567 * k},
      {"NoBreakSpaceGroupsAndDecimal", "1\u00A0234\u202F567,89", kComma, kNumber,
       1234567 * k + 890000},
      {"ThinAndFigureSpaceGroups", "1\u2009234\u2007567", kPoint, kNumber, 1234567 * k},
      {"ShortSpaceGroup", "12 10", kPoint, kNaN, 0},
      {"LongSpaceGroup", "12 1000", kPoint, kNaN, 0},
      {"LongFirstSpaceGroup", "1234 567", kPoint, kNaN, 0},
      {"ZeroFirstSpaceGroup", "0 123", kPoint, kNaN, 0},
      {"SpaceGroupsThenThreeDecimals", "1 234.567", kComma, kNumber, 1234 * k + 567000},
      {"SpaceAndCommaGroups", "1 234,567,890", kPoint, kNaN, 0},
      {"TwoNumbersWithoutDash", "1.5 2.5", kPoint, kNaN, 0},
      // Currency signs and percent.
      {"DollarBefore", "$1,234.56", kPoint, kNumber, 1234 * k + 560000},
      {"EuroAfter", "1.234,56 \u20AC", kComma, kNumber, 1234 * k + 560000},
      {"EuroAfterNoBreakSpace", "12\u00A0345\u00A0\u20AC", kComma, kNumber, 12345 * k},
      {"SignBeforeCurrency", "-$5", kPoint, kNumber, -5 * k},
      {"CurrencyBeforeSign", "\u00A3 -5", kPoint, kNumber, -5 * k},
      {"YenWithGroups", "\u00A51,000", kPoint, kNumber, 1000 * k},
      {"RubleAfter", "5\u20BD", kPoint, kNumber, 5 * k},
      {"TwoCurrencies", "$5\u20AC", kPoint, kNaN, 0},
      {"CurrencyCode", "USD 5", kPoint, kNaN, 0},
      {"LoneCurrency", "$", kPoint, kNaN, 0},
      {"Percent", "3.5%", kPoint, kNumber, 3 * k + 500000},
      {"PercentAfterSpace", "3,5 %", kComma, kNumber, 3 * k + 500000},
      {"PercentBefore", "%3", kPoint, kNaN, 0},
      {"TwoPercents", "3%%", kPoint, kNaN, 0},
      // Exponents.
      {"WorkbookNumber", "1.0000000000000001E-3", kPoint, kNumber, 1000},
      {"NegativeExponent", "1.5E-3", kPoint, kNumber, 1500},
      {"LowerCaseExponent", "2e6", kPoint, kNumber, 2000000 * k},
      {"PlusExponent", "1.5E+3", kPoint, kNumber, 1500 * k},
      {"ExponentMakesThreeDecimals", "1.000E3", kComma, kNumber, 1000 * k},
      {"ExponentAfterGroups", "12 345E2", kPoint, kNaN, 0},
      {"ExponentWithoutDigits", "1E+", kPoint, kNaN, 0},
      {"HugeExponentOfZero", "0E999999999999", kPoint, kNumber, 0},
      {"TinyExponent", "1E-999999999999", kPoint, kNumber, 0},
      {"HugeExponent", "1E999999999999", kPoint, kNaN, 0},
      // K, M, B.
      {"Thousand", "1K", kPoint, kNumber, 1000 * k},
      {"LowerCaseThousand", "2.5k", kPoint, kNumber, 2500 * k},
      {"Million", "1.5M", kPoint, kNumber, 1500000 * k},
      {"Billion", "2b", kPoint, kNumber, 2000000000 * k},
      {"DollarMillion", "$1,5M", kComma, kNumber, 1500000 * k},
      {"MultiplierAfterSpace", "1 K", kPoint, kNaN, 0},
      {"TwoMultipliers", "1KK", kPoint, kNaN, 0},
      {"OtherLetter", "1T", kPoint, kNaN, 0},
      // Ranges.
      {"Range", "1K \u2013 10K", kPoint, kNumber, 1000 * k},
      {"RangeHigh", "1K \u2013 10K", kPointHigh, kNumber, 10000 * k},
      {"RangeWithPlainDash", "100-1K", kPoint, kNumber, 100 * k},
      {"RangeHighWithEmDash", "100\u20141K", kCommaHigh, kNumber, 1000 * k},
      {"RangeWrittenHighFirst", "10K - 1K", kPoint, kNumber, 1000 * k},
      {"RangeOfNegatives", "-5 - -2", kPoint, kNumber, -5 * k},
      {"RangeOfNegativesHigh", "-5 - -2", kPointHigh, kNumber, -2 * k},
      {"RangeOfAmounts", "$1,000 \u2013 $5,000", kPointHigh, kNumber, 5000 * k},
      {"RangeCommaStyle", "1.000 \u2013 10.000", kComma, kNumber, 1000 * k},
      {"ThreeNumbers", "1-2-3", kPoint, kNaN, 0},
      {"Date", "2023-01-05", kPoint, kNaN, 0},
      {"RangeWithoutEnd", "1 \u2013", kPoint, kNaN, 0},
      {"RangeWithoutStart", "\u2013 5", kPoint, kNaN, 0},
      {"UnicodeMinusIsNoRangeDash", "1\u22122", kPoint, kNaN, 0},
      // Rounding half to even past six decimals.
      {"HalfRoundsToEvenZero", "0.0000005", kPoint, kNumber, 0},
      {"HalfRoundsToEvenTwo", "0.0000015", kPoint, kNumber, 2},
      {"HalfStaysAtEvenTwo", "0.0000025", kPoint, kNumber, 2},
      {"AboveHalfRoundsUp", "0.00000250000000000000001", kPoint, kNumber, 3},
      {"BelowHalfRoundsDown", "0.0000034999", kPoint, kNumber, 3},
      {"NegativeHalfRoundsToEven", "-0.0000015", kPoint, kNumber, -2},
      {"RoundingCarries", "0,9999995", kComma, kNumber, k},
      {"RoundingAfterExponent", "25E-8", kPoint, kNumber, 0},
      {"RoundingAfterPercent", "12.3456785%", kPoint, kNumber, 12345678},
      // Bounds: magnitudes from 2^63 millionths on are refused.
      {"Largest", "9223372036854.775807", kPoint, kNumber, INT64_MAX},
      {"LargestNegative", "-9223372036854.775807", kPoint, kNumber, -INT64_MAX},
      {"LargestGrouped", "9,223,372,036,854.775807", kPoint, kNumber, INT64_MAX},
      {"LargestInMillions", "9223372.036854775807M", kPoint, kNumber, INT64_MAX},
      {"LargestWithZeroTail", "9223372036854.7758070000000", kPoint, kNumber, INT64_MAX},
      {"AtBound", "9223372036854.775808", kPoint, kNaN, 0},
      {"AtNegativeBound", "-9223372036854.775808", kPoint, kNaN, 0},
      {"AtBoundInBillions", "9223.372036854775808B", kPoint, kNaN, 0},
      {"RoundsUpToBound", "9223372036854.7758075", kPoint, kNaN, 0},
      {"RoundsDownBelowBound", "9223372036854.7758065", kPoint, kNumber, INT64_MAX - 1},
      {"FarAboveBound", "99999999999999999999999", kPoint, kNaN, 0},
      {"RangeEndAboveBound", "1 - 9223372036854.775808", kPoint, kNaN, 0},
      {"ManyLeadingZeros", "00000000000000000000000012", kPoint, kNumber, 12 * k},
      // Text.
      {"Letters", "abc", kPoint, kNaN, 0},
      {"NumberThenLetters", "12abc", kPoint, kNaN, 0},
      {"LetterThenNumber", "x12", kPoint, kNaN, 0},
      {"Parentheses", "(5)", kPoint, kNaN, 0},
      {"InnerTab", "1\t000", kPoint, kNaN, 0},
      {"CutUtf8", "5\xE2\x82", kPoint, kNaN, 0},
      {"InvalidUtf8", "\xFF" "5", kPoint, kNaN, 0},
  };
  for (const auto& row : kRows) {
    // All rows share the same two checks, so the name is what tells which cell failed.
    SCOPED_TRACE(row.name);
    // Set afresh for each row, so that a value left by an earlier cell cannot pass for this one's.
    int64_t micros = kUntouched;
    // EXPECT, not ASSERT: a wrong kind still lets the value be checked and the later rows run.
    EXPECT_EQ(ReadCellNumber(row.cell, row.style, &micros), row.kind);
    // No number in the table equals kUntouched, so a reader that reports a number without storing
    // it fails here too.
    EXPECT_EQ(micros, row.kind == kNumber ? row.micros : kUntouched);
  }
}

// The fast path takes the plain cells only, and gives each exactly the value
// ReadCellNumber gives it; every other cell is left to ReadCellNumber.
TEST(ReadPlainNumberTest, PlainCellsReadAsReadCellNumberReadsThem) {
  // The rows mark the edges of the fast path: twelve digits before the point and six after it are
  // taken, thirteen or seven are not. The largest cell taken, 999999999999.999999, is
  // 999999999999999999 millionths and fits in an int64_t. "12.100" is plain only in the point
  // style; in the comma style its point parts thousands.
  const struct {
    const char* name;
    const char* cell;
    NumberStyle style;
    bool plain;
  } kRows[] = {
      {"Digits", "1300", kPoint, true},
      {"Zero", "0", kPoint, true},
      {"Fraction", "27.2", kPoint, true},
      {"SixPlaces", "0.045001", kPoint, true},
      {"ThreePlacesAreAFraction", "12.100", kPoint, true},
      {"LeadingZeros", "007.50", kPoint, true},
      {"TwelveDigits", "999999999999.999999", kPoint, true},
      {"DigitsInDecimalCommaStyle", "1300", kComma, true},
      {"PointInDecimalCommaStyle", "12.100", kComma, false},
      {"SevenPlacesRound", "0.0000005", kPoint, false},
      {"ManyPlaces", "1.23456789012", kPoint, false},
      {"ThirteenDigits", "1000000000000", kPoint, false},
      {"Huge", "99999999999999999999", kPoint, false},
      {"Negative", "-5", kPoint, false},
      {"Plus", "+5", kPoint, false},
      {"SpacesAround", " 5 ", kPoint, false},
      {"Currency", "$5", kPoint, false},
      {"Percent", "5%", kPoint, false},
      {"Thousands", "1,200", kPoint, false},
      {"ThousandsAndPoint", "1,200.5", kPoint, false},
      {"PointFirst", ".5", kPoint, false},
      {"PointLast", "5.", kPoint, false},
      {"TwoPoints", "1.2.3", kPoint, false},
      {"Suffix", "5K", kPoint, false},
      {"Exponent", "1E3", kPoint, false},
      {"Empty", "", kPoint, false},
      {"Text", "abc", kPoint, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    int64_t fast = kUntouched;
    // A mismatch ends the whole test here, because the value checks below depend on which way the
    // cell went.
    ASSERT_EQ(ReadPlainNumber(row.cell, row.style, &fast), row.plain);
    // A refusal does not say whether the cell is a number: "-5" is one and "abc" is not. All that
    // is required is that the output was left alone.
    if (!row.plain) {
      EXPECT_EQ(fast, kUntouched);
      continue;
    }
    int64_t micros = kUntouched;
    ASSERT_EQ(ReadCellNumber(row.cell, row.style, &micros), kNumber);
    EXPECT_EQ(fast, micros);
  }
}

// Numbers written the way a style writes them (its decimal separator, the other mark or a space
// between groups of thousands) read back as the value they were written from.
TEST(ReadCellNumberTest, NumbersWrittenInTheirStyleReadBack) {
  // The engine's sequence is fixed by the standard and only remainders are taken from it, so each
  // run makes the same cells and a failure can be repeated. Adding or reordering a draw changes
  // all the cells after it.
  std::mt19937_64 random(20240611);
  // "other" is never written into a cell: pick 1 is replaced below by whichever of ',' and '.' is
  // not the decimal mark.
  const char* const kGroupMarks[] = {"", "other", " ", "\u00A0", "'"};
  for (int trial = 0; trial < 20000; ++trial) {
    const bool decimal_comma = random() % 2 == 0;
    // The 5 must match the length of kGroupMarks, or the index could run past its end.
    const size_t pick = random() % 5;
    const std::string group_mark = pick == 1 ? (decimal_comma ? "." : ",") : kGroupMarks[pick];
    // Up to 14 digits, so that both outcomes occur. The largest value that fits is
    // 9223372036854.775807, so some 13-digit numbers and all 14-digit ones must be refused.
    const int int_digits = 1 + static_cast<int>(random() % 14);
    // Up to nine decimals, three more than are kept, so that rounding is exercised.
    const int fraction_digits = static_cast<int>(random() % 10);
    const bool negative = random() % 2 == 0;

    std::string digits;
    for (int i = 0; i < int_digits; ++i) {
      // A longer number must not begin with 0, since a grouped cell such as "0,450,000" is
      // refused; a single digit may be 0.
      const uint64_t d = i == 0 && int_digits > 1 ? 1 + random() % 9 : random() % 10;
      digits += static_cast<char>('0' + d);
    }
    std::string cell = negative ? "-" : "";
    for (int i = 0; i < int_digits; ++i) {
      // A mark goes before a digit when the digits still to be written, this one included, make
      // whole groups of three: in 12345 that is at i = 2, giving "12,345". Without i > 0, a number
      // of six digits would begin with a mark.
      if (i > 0 && (int_digits - i) % 3 == 0) cell += group_mark;
      cell += digits[i];
    }
    // The decimals as one integer. Its leading zeros are lost, so fraction_digits is needed to
    // place it: ".045" gives 45 with three digits.
    uint64_t fraction = 0;
    if (fraction_digits > 0) cell += decimal_comma ? ',' : '.';
    for (int i = 0; i < fraction_digits; ++i) {
      const int d = static_cast<int>(random() % 10);
      cell += static_cast<char>('0' + d);
      fraction = fraction * 10 + static_cast<uint64_t>(d);
    }

    // The magnitude in millionths, rounded half to even, in 128 bits.
    uint128_t expected = static_cast<uint128_t>(std::stoull(digits)) * k;
    // Short fractions are scaled up to six places without rounding: 45 with three digits becomes
    // 45 * 1000 = 45000. With no decimals the fraction is 0 and adds nothing.
    if (fraction_digits <= 6) {
      uint64_t scale = 1;
      for (int i = fraction_digits; i < 6; ++i) scale *= 10;
      expected += fraction * scale;
    } else {
      // One power of ten for each place past the sixth, so the division leaves the millionths in
      // kept and the cut digits in rest.
      uint64_t divisor = 1;
      for (int i = 6; i < fraction_digits; ++i) divisor *= 10;
      const uint64_t rest = fraction % divisor;
      uint64_t kept = fraction / divisor;
      // Doubling rest compares it with half the divisor exactly, in integers. For .12345650 the
      // divisor is 100, rest 50 and kept 123456, which is even and stays; .12345750 leaves 123457,
      // which is odd and becomes 123458.
      if (rest * 2 > divisor || (rest * 2 == divisor && kept % 2 == 1)) ++kept;
      // kept can reach 1000000, as from .9999995, and the addition then carries into the whole
      // units.
      expected += kept;
    }

    // The style belongs in the trace, because the same text can be a different number in the other
    // one.
    SCOPED_TRACE(cell + (decimal_comma ? " (decimal comma)" : ""));
    int64_t micros = kUntouched;
    const CellNumberKind kind = ReadCellNumber(cell, NumberStyle{decimal_comma, false}, &micros);
    // The bound is tested on the rounded magnitude, before the sign. So 2^63 millionths are
    // refused for negative numbers too, although an int64_t could hold that one value.
    if (expected > static_cast<uint128_t>(INT64_MAX)) {
      EXPECT_EQ(kind, kNaN);
    } else {
      ASSERT_EQ(kind, kNumber);
      // The bound check above makes this narrowing exact, and a magnitude of at most INT64_MAX can
      // be negated without overflow. A cell such as "-0" expects plain 0.
      const auto magnitude = static_cast<int64_t>(expected);
      EXPECT_EQ(micros, negative ? -magnitude : magnitude);
    }
  }
}

}  // namespace
}  // namespace tv
