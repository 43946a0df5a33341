// Plain, obviously-correct versions of the system's rules, written from their
// descriptions without regard to speed, for tests and fuzz targets to hold
// the fast code against; and the store's invariants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "order/nocase.h"
#include "engine/store.h"

namespace tv::reference {

// The lines of a text file's bytes: LF or CR LF ends a line, every other CR
// is dropped, a byte 26 at the start of a line ends the text and inside a
// line ends the line (the rest up to the next LF is skipped).
inline std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] != 26) {
    std::string line;
    while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != 26) {
      if (bytes[pos] != '\r') line += bytes[pos];
      ++pos;
    }
    while (pos < bytes.size() && bytes[pos] != '\n') ++pos;  // after a byte 26
    if (pos < bytes.size()) ++pos;                           // the LF
    lines.push_back(line);
  }
  return lines;
}

// The comparison, byte by byte, as described.
inline int Compare(const std::string& s1, const std::string& s2) {
  const auto at = [](const std::string& s, size_t i) -> unsigned char {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  };
  const auto upper = [](unsigned char c) -> int { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (size_t i = 0;; ++i) {
    const unsigned char a = at(s1, i), b = at(s2, i);
    if (a != b && upper(a) != upper(b)) return upper(a) - upper(b);
    if (b == 0) return 0;  // the walk ends with the NUL of s2 (then a is 0 too)
  }
}

// The sort's steps transcribed: a[lo..hi] of a 1-based array, companion c
// moved along when given, recursion into both sub-ranges.
inline void QuickSort(std::vector<std::string>& a, int lo, int hi, std::vector<int32_t>* c) {
  if (hi < lo) return;
  const std::string pivot = a[(lo + hi) / 2];
  int i = lo, j = hi;
  do {
    while (Compare(a[i], pivot) < 0) ++i;
    while (Compare(pivot, a[j]) < 0) --j;
    if (i <= j) {
      if (c != nullptr) std::swap((*c)[i], (*c)[j]);
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (j > lo) QuickSort(a, lo, j, c);
  if (i < hi) QuickSort(a, i, hi, c);
}

// One partition of the sort's steps on a[lo..hi] of items with an integer
// member `key`: pivot = copy of the middle key, scans, swaps (also i == j);
// returns the final {i, j}. Every other member moves with its key.
template <class T>
std::pair<int64_t, int64_t> PartitionKeys(T* a, int64_t lo, int64_t hi) {
  const auto pivot = a[(lo + hi) / 2].key;
  int64_t i = lo, j = hi;
  do {
    while (a[i].key < pivot) ++i;
    while (pivot < a[j].key) --j;
    if (i <= j) {
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  return {i, j};
}

// The sort's steps on a[lo..hi] of items with an integer member `key`,
// recursion into both sub-ranges.
template <class T>
void QuickSortKeys(T* a, int64_t lo, int64_t hi) {
  if (hi < lo) return;
  const auto [i, j] = PartitionKeys(a, lo, hi);
  if (j > lo) QuickSortKeys(a, lo, j);
  if (i < hi) QuickSortKeys(a, i, hi);
}

// The value of `text` by the accepted forms, or nothing when it is refused.
inline std::optional<int32_t> TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);
  int base = 10;
  std::string_view digits = rest;
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.substr(0, prefix.size()) == prefix && rest.size() > prefix.size()) {
      base = 16;
      digits = rest.substr(prefix.size());
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    value = value * base + d;
    if (value > 0xFFFFFFFFFull) return std::nullopt;  // far past every limit
  }
  if (base == 16) {
    if (value > 0xFFFFFFFFull) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  const int64_t v = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Returns "" when the store holds after a completed Start with count
// `min_repeat`, else the first broken invariant.
inline std::string CheckStore(const TPhraseStore& s, int32_t min_repeat) {
  for (int i = 1; i <= s.WordCount(); ++i) {
    const std::string_view w = s.Word(i);
    if (w.empty()) return "empty word " + std::to_string(i);
    if (w.find(' ') != std::string_view::npos) return "space in word " + std::to_string(i);
    if (s.WordPhrase(i) < 1 || s.WordPhrase(i) > s.LoadedCount()) return "phrase out of range";
    if (i > 1 && NoCaseCompare(s.Word(i - 1), w) > 0) return "words not sorted at " + std::to_string(i);
  }
  int previous_end = 1;
  for (int g = 1; g <= s.GroupCount(); ++g) {
    const int start = s.GroupStart(g);
    if (start < previous_end) return "group starts not increasing";
    if (s.GroupName(g) != s.Word(start)) return "group name is not its first word";
    int end = start;
    while (end <= s.WordCount() && NoCaseCompare(s.GroupName(g), s.Word(end)) == 0) ++end;
    if (end - start != s.GroupRunLength(g)) return "run length";
    if (end - start < min_repeat) return "run shorter than the count";
    if (start > 1 && NoCaseCompare(s.Word(start - 1), s.Word(start)) == 0) return "run not maximal";
    previous_end = end;
  }
  return "";
}

}  // namespace tv::reference
