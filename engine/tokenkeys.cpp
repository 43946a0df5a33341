// The tokens of a phrase, their case keys and stems, the stop words.
#include "engine/tokens.h"

#include <libstemmer.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <new>
#include <unordered_set>

#include "engine/internal/tokenscan.h"
#include "order/nocase.h"
#include "platform/errors.h"
#include "platform/textreader.h"

namespace tv {

std::vector<std::string_view> PhraseTokens(std::string_view phrase, TTokenRule rule) {
  std::vector<std::string_view> tokens;
  std::string padded(phrase);  // the scanners read past the end
  padded.append(kTextPad, '\0');
  const char* const p = padded.data();
  const size_t n = phrase.size();
  size_t end = 0;
  for (size_t pos = NextToken(p, 0, n, rule, &end); pos < n; pos = NextToken(p, end, n, rule, &end)) {
    tokens.push_back(phrase.substr(pos, end - pos));
  }
  return tokens;
}

size_t CharacterCount(std::string_view token) {
  size_t count = 0;
  for (size_t i = 0; i < token.size();) {
    if (static_cast<unsigned char>(token[i]) < 0x80) {
      ++i;
      ++count;
      continue;
    }
    const size_t start = i;
    UChar32 cp;
    U8_NEXT(token.data(), i, token.size(), cp);
    count += cp < 0 ? i - start : 1;
  }
  return count;
}

void AppendCaseKey(std::string_view token, TCaseRule rule, std::string* out) {
  token = token.substr(0, token.find('\0'));
  if (rule == TCaseRule::kAscii) {
    for (const char ch : token) out->push_back(static_cast<char>(AsciiUpper(static_cast<unsigned char>(ch))));
    return;
  }
  for (size_t i = 0; i < token.size();) {
    const char ch = token[i];
    if (static_cast<unsigned char>(ch) < 0x80) {
      out->push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
      ++i;
      continue;
    }
    const size_t start = i;
    UChar32 cp;
    U8_NEXT(token.data(), i, token.size(), cp);
    if (cp < 0) {
      out->append(token.substr(start, i - start));  // invalid bytes as they are
      continue;
    }
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, cp);
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t folded_len = u_strFoldCase(folded, 8, src, src_len, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
      out->append(token.substr(start, i - start));
      continue;
    }
    for (int32_t k = 0; k < folded_len;) {
      UChar32 f;
      U16_NEXT(folded, k, folded_len, f);
      char utf8[4];
      int32_t len = 0;
      U8_APPEND_UNSAFE(utf8, len, f);
      out->append(utf8, static_cast<size_t>(len));
    }
  }
}

std::vector<std::string> StemLanguages() {
  std::vector<std::string> languages;
  for (const char** name = sb_stemmer_list(); *name != nullptr; ++name) languages.emplace_back(*name);
  return languages;
}

std::vector<std::string> ReadStopWords(const std::string& path) {
  const TextLines file = ReadTextFile(path);
  std::vector<std::string> words;
  for (const std::string_view line : file.lines) {
    if (!line.empty()) words.emplace_back(line);
  }
  return words;
}

struct TokenKeys::State {
  TCaseRule rule;
  size_t min_length;
  std::unordered_set<std::string> stop_keys;
  sb_stemmer* stemmer = nullptr;
};

TokenKeys::TokenKeys(const GroupingOptions& options) : state_(new State) {
  State& s = *state_;
  s.rule = options.CaseInForce();
  s.min_length = static_cast<size_t>(std::max(options.min_length, 0));
  for (const std::string& word : options.stop_words) {
    std::string key;
    AppendCaseKey(word, s.rule, &key);
    s.stop_keys.insert(std::move(key));
  }
  if (!options.stems.empty()) {
    s.stemmer = sb_stemmer_new(options.stems.c_str(), "UTF_8");
    if (s.stemmer == nullptr) {
      const std::vector<std::string> languages = StemLanguages();
      if (std::find(languages.begin(), languages.end(), options.stems) != languages.end()) {
        throw std::bad_alloc();
      }
      throw Error("Unknown stemming language: " + options.stems);
    }
  }
}

TokenKeys::~TokenKeys() {
  if (state_->stemmer != nullptr) sb_stemmer_delete(state_->stemmer);
}

bool TokenKeys::CanDrop() const { return state_->min_length > 1 || !state_->stop_keys.empty(); }

bool TokenKeys::Drops(std::string_view token, std::string* scratch) {
  State& s = *state_;
  if (s.min_length > 1 && (token.size() < s.min_length || CharacterCount(token) < s.min_length)) {
    return true;
  }
  scratch->clear();
  AppendCaseKey(token, s.rule, scratch);
  return !s.stop_keys.empty() && s.stop_keys.count(*scratch) != 0;
}

bool TokenKeys::Key(std::string_view token, std::string* key) {
  State& s = *state_;
  if (Drops(token, key)) return false;
  if (s.stemmer != nullptr && IsValidUtf8(token)) {
    const sb_symbol* stem = sb_stemmer_stem(s.stemmer, reinterpret_cast<const sb_symbol*>(key->data()),
                                            static_cast<int>(key->size()));
    if (stem == nullptr) throw std::bad_alloc();
    key->assign(reinterpret_cast<const char*>(stem), static_cast<size_t>(sb_stemmer_length(s.stemmer)));
  }
  return true;
}

}  // namespace tv
