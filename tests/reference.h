// Plain, obviously-correct versions of the system's rules, written from their
// descriptions without regard to speed, for tests and fuzz targets to hold
// the fast code against; and the store's invariants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <algorithm>
#include <utility>
#include <vector>

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

#include <set>

#include "order/nocase.h"
#include "engine/options.h"
#include "engine/primary.h"
#include "engine/store.h"
#include "engine/tables.h"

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

// One partition of the sort's steps on a[lo..hi] of items with a member
// `key` (an integer, or a string in byte order): pivot = copy of the middle key, scans, swaps (also i == j);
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

// The sort's steps on a[lo..hi] of items with a member `key` (as above),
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

// The grouping options' rule, as described: a token and its key.
struct OptionToken {
  std::string text, key;
  int phrase;  // 1-based
};

// One character of a phrase read as UTF-8: its bytes and whether it is a
// token character (L, M, N, or a byte of invalid UTF-8), a joiner (U+0027,
// U+2019, U+002D) or neither; each invalid byte is a character of its own.
struct RefChar {
  std::string bytes;
  bool valid;
  bool letter;
  bool joiner;
};

inline std::vector<RefChar> Characters(const std::string& s) {
  std::vector<RefChar> chars;
  for (size_t i = 0; i < s.size();) {
    size_t next = i;
    UChar32 cp;
    U8_NEXT(s.data(), next, s.size(), cp);
    if (cp < 0) {
      for (size_t b = i; b < next; ++b) chars.push_back({s.substr(b, 1), false, true, false});
    } else {
      const bool letter = (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
      chars.push_back({s.substr(i, next - i), true, letter, cp == 0x27 || cp == 0x2019 || cp == 0x2D});
    }
    i = next;
  }
  return chars;
}

inline std::vector<std::string> SplitTokens(const std::string& phrase, TTokenRule rule) {
  std::vector<std::string> tokens;
  if (rule == TTokenRule::kSpaces) {
    std::string t;
    for (const char ch : phrase + ' ') {
      if (ch != ' ') {
        t += ch;
      } else if (!t.empty()) {
        tokens.push_back(t);
        t.clear();
      }
    }
    return tokens;
  }
  const std::vector<RefChar> c = Characters(phrase);
  if (rule == TTokenRule::kDictionary) {
    // The phrase in UTF-16, each invalid byte as the letter a, and where
    // each character begins in the phrase; the word segments of ICU's
    // iterator over it, those of a rule status other than none.
    icu::UnicodeString text;
    std::vector<size_t> byte_at;
    size_t at = 0;
    for (const RefChar& ch : c) {
      for (int32_t i = 0; i < (ch.valid ? icu::UnicodeString::fromUTF8(ch.bytes).length() : 1); ++i) {
        byte_at.push_back(at);
      }
      text += ch.valid ? icu::UnicodeString::fromUTF8(ch.bytes) : icu::UnicodeString(u"a");
      at += ch.bytes.size();
    }
    byte_at.push_back(at);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    words->setText(text);
    for (int32_t a = words->first(), b = words->next(); b != icu::BreakIterator::DONE; a = b, b = words->next()) {
      if (words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) tokens.push_back(phrase.substr(byte_at[a], byte_at[b] - byte_at[a]));
    }
    return tokens;
  }
  std::vector<bool> in(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    in[i] = c[i].letter ||
            (c[i].joiner && i > 0 && i + 1 < c.size() && c[i - 1].letter && c[i + 1].letter);
  }
  std::string t;
  for (size_t i = 0; i <= c.size(); ++i) {
    if (i < c.size() && in[i]) {
      t += c[i].bytes;
    } else if (!t.empty()) {
      tokens.push_back(t);
      t.clear();
    }
  }
  return tokens;
}

// Calls on_run with each maximal run of valid characters of `token` and
// on_invalid with each invalid byte, in order.
template <class OnRun, class OnInvalid>
void ForRuns(const std::string& token, OnRun on_run, OnInvalid on_invalid) {
  std::string run;
  for (const RefChar& c : Characters(token)) {
    if (c.valid) {
      run += c.bytes;
      continue;
    }
    if (!run.empty()) on_run(run);
    run.clear();
    on_invalid(c.bytes);
  }
  if (!run.empty()) on_run(run);
}

inline std::string CaseKey(std::string token, TCaseRule rule) {
  token = token.substr(0, token.find('\0'));
  std::string key;
  if (rule == TCaseRule::kAscii) {
    for (const char ch : token) key += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    return key;
  }
  // Valid characters: their decomposition folded, then composed.
  ForRuns(
      token,
      [&](const std::string& run) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString u =
            icu::Normalizer2::getNFDInstance(status)->normalize(icu::UnicodeString::fromUTF8(run), status);
        u.foldCase(U_FOLD_CASE_DEFAULT);
        icu::Normalizer2::getNFCInstance(status)->normalize(u, status).toUTF8String(key);
      },
      [&](const std::string& byte) { key += byte; });
  return key;
}

// The characters of a token: its valid characters (in NFC under the
// Unicode case) and its invalid bytes.
inline size_t Length(const std::string& token, TCaseRule rule) {
  size_t length = 0;
  ForRuns(
      token,
      [&](const std::string& run) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(run);
        length += static_cast<size_t>(
            (rule == TCaseRule::kUnicode ? icu::Normalizer2::getNFCInstance(status)->normalize(u, status) : u)
                .countChar32());
      },
      [&](const std::string&) { ++length; });
  return length;
}

// The tokens of `phrases` (1-based numbering) under `options`, in order.
inline std::vector<OptionToken> Tokens(const std::vector<std::string>& phrases,
                                       const GroupingOptions& options) {
  const TCaseRule rule = options.stems.empty() ? options.letter_case : TCaseRule::kUnicode;
  std::set<std::string> stop;
  for (const std::string& w : options.stop_words) stop.insert(CaseKey(w, rule));
  sb_stemmer* stemmer = options.stems.empty() ? nullptr : sb_stemmer_new(options.stems.c_str(), "UTF_8");
  std::vector<OptionToken> out;
  for (size_t k = 0; k < phrases.size(); ++k) {
    std::vector<OptionToken> kept;
    for (const std::string& t : SplitTokens(phrases[k], options.tokens)) {
      const std::vector<RefChar> chars = Characters(t);
      if (static_cast<int>(Length(t, rule)) < options.min_length) continue;
      std::string key = CaseKey(t, rule);
      if (stop.count(key)) continue;
      bool valid = true;
      for (const RefChar& c : chars) valid = valid && c.valid;
      if (stemmer != nullptr && valid) {
        const sb_symbol* s = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(key.data()),
                                             static_cast<int>(key.size()));
        key.assign(reinterpret_cast<const char*>(s), sb_stemmer_length(stemmer));
      }
      kept.push_back({t, key, static_cast<int>(k + 1)});
    }
    const size_t n = static_cast<size_t>(options.ngram);
    for (size_t i = 0; i + n <= kept.size(); ++i) {
      OptionToken g = kept[i];
      for (size_t j = i + 1; j < i + n; ++j) {
        g.text += " " + kept[j].text;
        g.key += " " + kept[j].key;
      }
      out.push_back(g);
    }
  }
  if (stemmer != nullptr) sb_stemmer_delete(stemmer);
  return out;
}

// A group as described: its name, the first token's index (1-based) in the
// sorted tokens and its run's length.
struct RefGroup {
  std::string name;
  int start, length;
};

// Returns the sorted tokens in *sorted and the groups with at least
// `min_repeat` tokens.
inline std::vector<RefGroup> Groups(const std::vector<std::string>& phrases, const GroupingOptions& options,
                                    int32_t min_repeat, std::vector<OptionToken>* sorted) {
  *sorted = Tokens(phrases, options);
  // The sort's steps over the tokens, by the byte order of their keys.
  QuickSortKeys(sorted->data(), 0, static_cast<int64_t>(sorted->size()) - 1);
  std::vector<RefGroup> groups;
  const std::vector<OptionToken>& t = *sorted;
  for (size_t i = 0; i < t.size();) {
    size_t j = i;
    while (j < t.size() && t[j].key == t[i].key) ++j;
    if (static_cast<int64_t>(j - i) >= min_repeat) {
      groups.push_back({t[i].text, static_cast<int>(i + 1), static_cast<int>(j - i)});
    }
    i = j;
  }
  return groups;
}

// How many words differ from the reference's sorted tokens: in the groups'
// runs word by word; outside them, where the sort may leave words of keys
// too rare for a group in any order, as a whole (a count of those words
// that are not the same ones).
inline int WordsDiffer(const TPhraseStore& store, const std::vector<OptionToken>& sorted,
                       const std::vector<RefGroup>& groups) {
  if (store.WordCount() != static_cast<int>(sorted.size())) return -1;
  std::vector<bool> in_run(sorted.size() + 1, false);
  for (const RefGroup& g : groups) {
    for (int i = g.start; i < g.start + g.length; ++i) in_run[static_cast<size_t>(i)] = true;
  }
  int wrong = 0;
  std::vector<std::pair<std::string, int>> got, want;
  for (int i = 1; i <= store.WordCount(); ++i) {
    const OptionToken& token = sorted[static_cast<size_t>(i - 1)];
    if (in_run[static_cast<size_t>(i)]) {
      wrong += store.Word(i) != token.text || store.WordPhrase(i) != token.phrase;
    } else {
      got.emplace_back(store.Word(i), store.WordPhrase(i));
      want.emplace_back(token.text, token.phrase);
    }
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  for (size_t k = 0; k < got.size(); ++k) wrong += got[k] != want[k];
  return wrong;
}

// Each group's distinct loaded lines (0-based), by g - 1: the lines of its
// run, each once; inserted phrases left out.
inline std::vector<std::set<int>> LinesOfGroups(const TPhraseStore& store) {
  std::vector<std::set<int>> lines(static_cast<size_t>(store.GroupCount()));
  for (int g = 1; g <= store.GroupCount(); ++g) {
    for (int r = 0; r < store.GroupRunLength(g); ++r) {
      const int k = store.WordPhrase(store.GroupStart(g) + r);
      if (k <= store.LoadedCount()) lines[static_cast<size_t>(g - 1)].insert(k - 1);
    }
  }
  return lines;
}

// The primary group of each loaded line by the rules as written: for each
// line, the best of its groups (ties to the first); the peel by counting
// every group again each round.
inline BigVector<int32_t> PrimaryGroups(const TPhraseStore& store, PrimaryRule rule,
                                          const std::vector<int128_t>& score, int64_t min_lines) {
  const std::vector<std::set<int>> lines = LinesOfGroups(store);
  BigVector<int32_t> primary(static_cast<size_t>(store.LoadedCount()), 0);
  if (rule == PrimaryRule::kPeel) {
    for (;;) {
      int best = 0;
      int64_t most = 0;
      for (int g = 1; g <= store.GroupCount(); ++g) {
        int64_t n = 0;
        for (const int k : lines[static_cast<size_t>(g - 1)]) n += primary[static_cast<size_t>(k)] == 0;
        if (n > most) most = n, best = g;
      }
      if (best == 0 || most < min_lines) return primary;
      for (const int k : lines[static_cast<size_t>(best - 1)]) {
        if (primary[static_cast<size_t>(k)] == 0) primary[static_cast<size_t>(k)] = best;
      }
    }
  }
  const auto better = [&](int x, int y) {  // x before y
    const size_t a = static_cast<size_t>(x - 1), b = static_cast<size_t>(y - 1);
    if (rule == PrimaryRule::kScore && score[a] != score[b]) return score[a] > score[b];
    if (rule == PrimaryRule::kLargest && lines[a].size() != lines[b].size()) return lines[a].size() > lines[b].size();
    if (rule == PrimaryRule::kRarest && lines[a].size() != lines[b].size()) return lines[a].size() < lines[b].size();
    return x < y;
  };
  for (int g = 1; g <= store.GroupCount(); ++g) {
    for (const int k : lines[static_cast<size_t>(g - 1)]) {
      int32_t& p = primary[static_cast<size_t>(k)];
      if (p == 0 || better(g, p)) p = g;
    }
  }
  return primary;
}

// A summary row's figures as described: the run's length, its distinct
// lines, and each metric's sum of the values those lines have.
struct GroupSums {
  int64_t occurrences = 0, phrases = 0;
  std::vector<int128_t> metric;
};
inline std::vector<GroupSums> Sums(const TPhraseStore& store, const std::vector<LineMetric>& metrics) {
  std::vector<GroupSums> sums;
  const std::vector<std::set<int>> lines = LinesOfGroups(store);
  for (int g = 1; g <= store.GroupCount(); ++g) {
    GroupSums s;
    s.occurrences = store.GroupRunLength(g);
    s.phrases = static_cast<int64_t>(lines[static_cast<size_t>(g - 1)].size());
    for (const LineMetric& m : metrics) {
      int128_t sum = 0;
      for (const int k : lines[static_cast<size_t>(g - 1)]) {
        if (m.Value(static_cast<size_t>(k)) != kNoValue) sum += m.Value(static_cast<size_t>(k));
      }
      s.metric.push_back(sum);
    }
    sums.push_back(s);
  }
  return sums;
}

// The loaded lines (1-based, file order) that negative `form` blocks: its
// words and each line's tokens compared by their case keys; phrase match:
// the words occur in the tokens together and in order; exact: the tokens
// are the words.
inline std::vector<int> Blocked(const std::vector<std::string>& phrases, const std::string& form, bool exact,
                                const GroupingOptions& options) {
  const TCaseRule rule = options.stems.empty() ? options.letter_case : TCaseRule::kUnicode;
  const auto keys = [&](const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& t : SplitTokens(text, options.tokens)) out.push_back(CaseKey(t, rule));
    return out;
  };
  const std::vector<std::string> words = keys(form);
  std::vector<int> lines;
  for (size_t k = 0; k < phrases.size(); ++k) {
    const std::vector<std::string> tokens = keys(phrases[k]);
    bool hit = exact ? tokens == words : false;
    for (size_t at = 0; !exact && !words.empty() && at + words.size() <= tokens.size(); ++at) {
      hit = hit || std::equal(words.begin(), words.end(), tokens.begin() + static_cast<ptrdiff_t>(at));
    }
    if (hit) lines.push_back(static_cast<int>(k + 1));
  }
  return lines;
}

}  // namespace tv::reference
