// The tokens of a phrase, their case keys and stems, the stop words.
#include "engine/tokens.h"

#include <libstemmer.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <new>
#include <unordered_set>

#include "engine/internal/tokenscan.h"
#include "order/nocase.h"
#include "platform/errors.h"
#include "platform/textreader.h"

namespace tv {

// Turns a phrase into tokens and each token into the key by which equal words meet. The tokenizer
// cuts views out of the phrase. TokenKeys then drops tokens that are too short or whose case key
// is a stop word's, and gives the others their case key, stemmed when a language is set. Stop
// words pass through the same AppendCaseKey as the tokens, so both must use one case rule. Bytes
// that are not valid UTF-8 are carried along unchanged by the Unicode rule and are never stemmed.
PhraseTokenizer::PhraseTokenizer(TTokenRule rule) : scanner_(new TokenScanner(rule)) {}

PhraseTokenizer::~PhraseTokenizer() = default;

std::vector<std::string_view> PhraseTokenizer::Tokens(std::string_view phrase) {
  // The scanner reads this padded copy, but the views returned are cut from `phrase`, so they last
  // as long as the caller's bytes and survive the next call.
  padded_.assign(phrase);
  padded_.append(kTextPad, '\0');
  scanner_->Start(padded_.data(), phrase.size());
  std::vector<std::string_view> tokens;
  size_t end = 0;
  // A start at or past the phrase's size ends the loop, so no token begins in the padding.
  for (size_t pos = scanner_->Next(&end); pos < phrase.size(); pos = scanner_->Next(&end)) {
    tokens.push_back(phrase.substr(pos, end - pos));
  }
  return tokens;
}

std::vector<std::string_view> PhraseTokens(std::string_view phrase, TTokenRule rule) {
  return PhraseTokenizer(rule).Tokens(phrase);
}

namespace {

// Calls valid(run) for each maximal run of valid UTF-8 in `text` and
// invalid(bytes) for each sequence of bytes that is none, in order.
template <class Valid, class Invalid>
void ForEachRun(std::string_view text, Valid valid, Invalid invalid) {
  while (!text.empty()) {
    const size_t bad = FirstInvalidByte(text);
    if (bad > 0) valid(text.substr(0, bad));
    if (bad == text.size()) return;
    size_t i = bad;
    UChar32 cp;
    // Moves i past the bad sequence, at least one byte, so the loop ends. "ab", a byte FF, "c"
    // gives valid("ab"), invalid(FF), valid("c").
    U8_NEXT(text.data(), i, text.size(), cp);
    invalid(text.substr(bad, i - bad));
    text.remove_prefix(i);
  }
}

// Returns the length of the ASCII prefix of `text`.
size_t AsciiPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Returns ICU's NFC (compose) or NFD normalizer. Throws std::bad_alloc
// when ICU cannot load it.
const icu::Normalizer2& Normalizer(bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  return *normalizer;
}

// Returns `text` (valid) normalized by `normalizer`; fails only for want of
// memory.
icu::UnicodeString Normalized(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer.normalize(text, status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  return out;
}

// Returns valid UTF-8 `run` as UTF-16.
icu::UnicodeString Utf16(std::string_view run) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
}

}  // namespace

// Under kUnicode characters are counted after composing: "e" followed by U+0301 counts 1, under
// another rule 2. Each byte of an invalid sequence counts as one character.
size_t CharacterCount(std::string_view token, TCaseRule rule) {
  if (rule == TCaseRule::kUnicode && AsciiPrefix(token) < token.size()) {
    size_t count = 0;
    ForEachRun(
        token,
        [&](std::string_view run) {
          count += static_cast<size_t>(Normalized(Normalizer(true), Utf16(run)).countChar32());
        },
        [&](std::string_view bytes) { count += bytes.size(); });
    return count;
  }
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
  // The key ends before the first NUL; without one, find gives npos and the whole token stays.
  token = token.substr(0, token.find('\0'));
  if (rule == TCaseRule::kAscii) {
    for (const char ch : token) out->push_back(static_cast<char>(AsciiUpper(static_cast<unsigned char>(ch))));
    return;
  }
  // ASCII folds a to z by itself; the last ASCII character before other
  // text goes with that text, since marks after it may compose with it.
  const size_t ascii = AsciiPrefix(token);
  // For "Cafe" followed by U+0301, ascii is 4 and plain 3: "caf" is folded here, and the "e" goes
  // to ICU with its mark, to become one composed letter.
  const size_t plain = ascii == token.size() ? ascii : ascii > 0 ? ascii - 1 : 0;
  for (size_t i = 0; i < plain; ++i) {
    const char ch = token[i];
    out->push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
  }
  ForEachRun(
      token.substr(plain),
      [&](std::string_view run) {
        icu::UnicodeString folded = Normalized(Normalizer(false), Utf16(run));
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding can leave text decomposed, so it is composed last; toUTF8String appends, keeping
        // what `out` already holds.
        Normalized(Normalizer(true), folded).toUTF8String(*out);
      },
      [&](std::string_view bytes) { out->append(bytes); });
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
  // A negative minimum becomes 0 before the cast, which would otherwise make it huge and drop
  // every token.
  s.min_length = static_cast<size_t>(std::max(options.min_length, 0));
  for (const std::string& word : options.stop_words) {
    std::string key;
    AppendCaseKey(word, s.rule, &key);
    s.stop_keys.insert(std::move(key));
  }
  if (!options.stems.empty()) {
    s.stemmer = sb_stemmer_new(options.stems.c_str(), "UTF_8");
    // A null stemmer means an unknown language or no memory; the library's list tells which.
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

// A minimum of 0 or 1 sets no limit, as in Drops.
bool TokenKeys::CanDrop() const { return state_->min_length > 1 || !state_->stop_keys.empty(); }

bool TokenKeys::Drops(std::string_view token, std::string* scratch) {
  State& s = *state_;
  // The byte size is tested first because it is cheap and a token never has more characters than
  // bytes.
  if (s.min_length > 1 && (token.size() < s.min_length || CharacterCount(token, s.rule) < s.min_length)) {
    return true;
  }
  // From here on `scratch` holds the case key, which Key takes over without computing it again; a
  // token that is too short leaves it untouched.
  scratch->clear();
  AppendCaseKey(token, s.rule, scratch);
  return !s.stop_keys.empty() && s.stop_keys.count(*scratch) != 0;
}

bool TokenKeys::Key(std::string_view token, std::string* key) {
  State& s = *state_;
  if (Drops(token, key)) return false;
  if (s.stemmer != nullptr && IsValidUtf8(token)) {
    // The case key is stemmed, not the token, and only after the stop word test, so stop words
    // match unstemmed forms. The result lies in the stemmer's own buffer until its next call,
    // hence the copy; one TokenKeys must therefore not stem on two threads at once.
    const sb_symbol* stem = sb_stemmer_stem(s.stemmer, reinterpret_cast<const sb_symbol*>(key->data()),
                                            static_cast<int>(key->size()));
    if (stem == nullptr) throw std::bad_alloc();
    key->assign(reinterpret_cast<const char*>(stem), static_cast<size_t>(sb_stemmer_length(s.stemmer)));
  }
  return true;
}

}  // namespace tv
