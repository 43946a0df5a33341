#include "import/numbers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tv {
namespace {

constexpr uint64_t kMaxMicros = 9223372036854775807ull;  // 2^63 - 1

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the byte length of the space at text[i] (' ', U+00A0, U+202F, U+2009, U+2007), else 0.
size_t SpaceLength(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == ' ') return 1;
  if (c == 0xC2) {
    return i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0 ? 2 : 0;
  }
  if (c != 0xE2 || i + 2 >= text.size()) return 0;
  const unsigned char middle = static_cast<unsigned char>(text[i + 1]);
  const unsigned char last = static_cast<unsigned char>(text[i + 2]);
  return middle == 0x80 && (last == 0xAF || last == 0x89 || last == 0x87) ? 3 : 0;
}

// Returns the byte length of the run of spaces at text[i] (0 if none).
size_t SpacesLength(std::string_view text, size_t i) {
  size_t n = 0;
  while (const size_t k = SpaceLength(text, i + n)) n += k;
  return n;
}

// Returns the byte length of a thousands separator of digit groups at text[i]: a space or '\''.
size_t GroupMarkLength(std::string_view text, size_t i) {
  if (i < text.size() && text[i] == '\'') return 1;
  return SpaceLength(text, i);
}

// Returns whether the 3-byte character E2 `middle` `last` stands at text[i].
bool IsE2(std::string_view text, size_t i, unsigned char middle, unsigned char last) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == middle &&
         static_cast<unsigned char>(text[i + 2]) == last;
}

// Returns the byte length of a range dash ('-', U+2013, U+2014) at text[i], else 0.
size_t DashLength(std::string_view text, size_t i) {
  if (i < text.size() && text[i] == '-') return 1;
  return IsE2(text, i, 0x80, 0x93) || IsE2(text, i, 0x80, 0x94) ? 3 : 0;
}

// Returns the byte length of a sign ('+', '-', U+2212) at text[i], else 0; sets *negative then.
size_t SignLength(std::string_view text, size_t i, bool* negative) {
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    return 1;
  }
  if (!IsE2(text, i, 0x88, 0x92)) return 0;
  *negative = true;
  return 3;
}

// Returns the byte length of a currency symbol (general category Sc) at text[i], else 0.
size_t CurrencyLength(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  if (text[i] == '$') return 1;
  if (static_cast<unsigned char>(text[i]) < 0x80) return 0;
  // Decode from a window of at most 4 bytes so that offsets fit ICU's int32_t.
  const size_t window = text.size() - i < 4 ? text.size() - i : 4;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + i);
  int32_t k = 0;
  UChar32 c;
  U8_NEXT(s, k, static_cast<int32_t>(window), c);
  return c >= 0 && u_charType(c) == U_CURRENCY_SYMBOL ? static_cast<size_t>(k) : 0;
}

// Returns whether `text` (trimmed) is a mark of no value: empty, "-", "--", U+2013, U+2014 or
// "N/A" in any case.
bool IsNoValue(std::string_view text) {
  if (text.empty() || text == "-" || text == "--") return true;
  if (text.size() == 3 && (IsE2(text, 0, 0x80, 0x93) || IsE2(text, 0, 0x80, 0x94))) return true;
  return text.size() == 3 && (text[0] | 0x20) == 'n' && text[1] == '/' && (text[2] | 0x20) == 'a';
}

enum Mark { kNoMark, kGroupMark, kCommaMark, kPointMark };

// Reads one amount at text[*pos]: signs and currency before the number, the number (digit
// groups, decimal separator, exponent, K/M/B), then '%' and currency after it. Returns false if
// the text there is not an amount or its value is out of range; else sets *micros and moves *pos
// past the amount (not past spaces after it). Cost: O(length of the amount).
bool ReadAmount(std::string_view text, size_t* pos, const NumberStyle& style, int64_t* micros) {
  size_t i = *pos;
  bool negative = false;
  bool has_sign = false;
  bool has_currency = false;
  for (;;) {
    size_t n;
    if (!has_sign && (n = SignLength(text, i, &negative)) != 0) {
      has_sign = true;
    } else if (!has_currency && (n = CurrencyLength(text, i)) != 0) {
      has_currency = true;
    } else {
      break;
    }
    i += n;
    i += SpacesLength(text, i);
  }

  // The number: runs of digits between marks. The run before the first mark is the first
  // group, the run after the last mark the last one; those between must have three digits.
  const size_t begin = i;
  size_t marks = 0;
  size_t counts[4] = {0, 0, 0, 0};
  Mark last_mark = kNoMark;
  size_t first_run = 0;
  size_t run = 0;
  bool middle_runs_of_three = true;
  size_t digits = 0;
  size_t digits_before_last_separator = 0;  // of the last ',' or '.'
  for (;;) {
    if (i < text.size() && IsDigit(text[i])) {
      ++run;
      ++digits;
      ++i;
      continue;
    }
    Mark mark = kNoMark;
    size_t length = 0;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
      const bool digit_next = i + 1 < text.size() && IsDigit(text[i + 1]);
      if (run == 0 && (marks > 0 || !digit_next)) return false;  // ",," or a lone '.'
      mark = text[i] == ',' ? kCommaMark : kPointMark;
      length = 1;
      digits_before_last_separator = digits;
    } else if (run > 0 && (length = GroupMarkLength(text, i)) != 0) {
      // Only a separator if exactly three digits follow; else the number ends here.
      const size_t g = i + length;
      if (g + 3 > text.size() || !IsDigit(text[g]) || !IsDigit(text[g + 1]) ||
          !IsDigit(text[g + 2]) || (g + 3 < text.size() && IsDigit(text[g + 3]))) {
        break;
      }
      mark = kGroupMark;
    } else {
      break;
    }
    if (marks == 0) {
      first_run = run;
    } else if (run != 3) {
      middle_runs_of_three = false;
    }
    ++marks;
    ++counts[mark];
    last_mark = mark;
    run = 0;
    i += length;
  }
  if (digits == 0) return false;
  if (marks == 0) first_run = run;
  const size_t last_run = run;
  const size_t end = i;

  // An exponent: e or E, an optional sign, digits. Saturates far beyond any value in range.
  int exponent = 0;
  bool has_exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      has_exponent = true;
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
      }
      if (exponent_negative) exponent = -exponent;
      i = j;
    }
  }

  // Which mark is the decimal separator, and whether the others group thousands.
  const size_t commas = counts[kCommaMark];
  const size_t points = counts[kPointMark];
  Mark decimal = kNoMark;
  bool grouped = counts[kGroupMark] > 0;
  if (commas > 0 && points > 0) {
    if (counts[kGroupMark] > 0 || last_mark == kGroupMark || counts[last_mark] != 1) return false;
    decimal = last_mark;
    grouped = true;
  } else if (commas + points >= 2) {
    if (counts[kGroupMark] > 0 || last_run != 3) return false;
    grouped = true;
  } else if (commas + points == 1) {
    const Mark single = commas > 0 ? kCommaMark : kPointMark;
    if (last_mark != single) return false;
    const Mark style_decimal = style.decimal_comma ? kCommaMark : kPointMark;
    const bool can_group =
        !grouped && !has_exponent && first_run >= 1 && first_run <= 3 && text[begin] != '0';
    if (last_run == 3 && single != style_decimal && can_group) {
      grouped = true;
    } else {
      decimal = single;
    }
  }
  if (grouped) {
    if (has_exponent || first_run < 1 || first_run > 3 || text[begin] == '0') return false;
    if (!middle_runs_of_three) return false;
  }

  // K, M or B.
  if (i < text.size()) {
    const char c = static_cast<char>(text[i] | 0x20);
    const int power = c == 'k' ? 3 : c == 'm' ? 6 : c == 'b' ? 9 : 0;
    if (power != 0) {
      exponent += power;
      ++i;
    }
  }

  // '%' and currency after the number, each perhaps after spaces.
  bool has_percent = false;
  for (;;) {
    const size_t j = i + SpacesLength(text, i);
    size_t n;
    if (!has_percent && j < text.size() && text[j] == '%') {
      has_percent = true;
      i = j + 1;
    } else if (!has_currency && (n = CurrencyLength(text, j)) != 0) {
      has_currency = true;
      i = j + n;
    } else {
      break;
    }
  }

  // The value in millionths: the digits up to position `whole` are the integer part of
  // value * 10^6, the digit at `whole` and those after it round it, half to even.
  const int64_t int_digits =
      static_cast<int64_t>(decimal != kNoMark ? digits_before_last_separator : digits);
  const int64_t whole = int_digits + exponent + 6;
  uint64_t value = 0;
  int round_digit = 0;
  bool sticky = false;
  int64_t index = 0;
  for (size_t k = begin; k < end; ++k) {
    if (!IsDigit(text[k])) continue;
    const int d = text[k] - '0';
    if (index < whole) {
      if (value > (kMaxMicros - static_cast<uint64_t>(d)) / 10) return false;
      value = value * 10 + static_cast<uint64_t>(d);
    } else if (index == whole) {
      round_digit = d;
    } else if (d != 0) {
      sticky = true;
    }
    ++index;
  }
  for (int64_t k = index; k < whole && value != 0; ++k) {
    if (value > kMaxMicros / 10) return false;
    value *= 10;
  }
  if (round_digit > 5 || (round_digit == 5 && (sticky || (value & 1) != 0))) {
    if (value == kMaxMicros) return false;
    ++value;
  }
  *micros = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  *pos = i;
  return true;
}

}  // namespace

CellNumberKind ReadCellNumber(std::string_view cell, const NumberStyle& style, int64_t* micros) {
  size_t begin = SpacesLength(cell, 0);
  size_t end = cell.size();
  while (end > begin) {
    if (cell[end - 1] == ' ') {
      end -= 1;
    } else if (end - begin >= 2 && SpaceLength(cell, end - 2) == 2) {
      end -= 2;
    } else if (end - begin >= 3 && SpaceLength(cell, end - 3) == 3) {
      end -= 3;
    } else {
      break;
    }
  }
  const std::string_view text = cell.substr(begin, end - begin);
  if (IsNoValue(text)) return CellNumberKind::kNone;

  size_t i = 0;
  int64_t value;
  if (!ReadAmount(text, &i, style, &value)) return CellNumberKind::kNotANumber;
  if (i < text.size()) {
    i += SpacesLength(text, i);
    const size_t dash = DashLength(text, i);
    if (dash == 0) return CellNumberKind::kNotANumber;
    i += dash;
    i += SpacesLength(text, i);
    int64_t other;
    if (!ReadAmount(text, &i, style, &other) || i != text.size()) {
      return CellNumberKind::kNotANumber;
    }
    if (style.range_high ? other > value : other < value) value = other;
  }
  *micros = value;
  return CellNumberKind::kNumber;
}

bool ReadPlainNumber(std::string_view cell, const NumberStyle& style, int64_t* micros) {
  // At most 12 whole digits and 6 places: below 10^18 millionths, no rounding.
  const char* p = cell.data();
  const char* const end = p + cell.size();
  uint64_t whole = 0;
  const char* const first = p;
  for (; p < end && IsDigit(*p); ++p) whole = whole * 10 + static_cast<uint64_t>(*p - '0');
  if (p == first || p - first > 12) return false;
  uint64_t fraction = 0;
  ptrdiff_t places = 0;
  if (p < end) {
    if (*p != '.' || style.decimal_comma) return false;
    const char* const point = ++p;
    for (; p < end && IsDigit(*p); ++p) fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
    places = p - point;
    if (p < end || places == 0 || places > 6) return false;
  }
  static constexpr uint64_t kPlaceScale[] = {1000000, 100000, 10000, 1000, 100, 10, 1};
  *micros = static_cast<int64_t>(whole * 1000000 + fraction * kPlaceScale[places]);
  return true;
}

}  // namespace tv
