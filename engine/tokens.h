// The tokens of the grouping options (engine/options.h): how a phrase is cut
// into tokens, what key a token has, which tokens are dropped, and
// SplitTokens, which makes the store's word set of them in SplitWords' place.
//
// Bytes are read as UTF-8; a byte that is not part of valid UTF-8 counts as
// one letter of its own, so 8-bit lists still split at ASCII punctuation.
// Character properties, word breaks, normalization and case folding come
// from ICU, stems from Snowball.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options.h"
#include "engine/store.h"

namespace tv {

// Returns the tokens of `phrase` under `rule`, in order, as views into it.
// kSpaces: maximal runs of bytes other than 32. kWords: maximal runs of
// characters of general category L, M or N (invalid bytes included), where
// an apostrophe (U+0027, U+2019) or a hyphen-minus between two of them stays
// inside. kDictionary: the words of ICU's word break iterator (root locale,
// with its dictionaries), that is the segments whose rule status is not
// "none" (numbers, letters, kana, ideographs; spaces and punctuation are no
// tokens); each invalid byte reads as a letter. Changes nothing. Throws
// Error when ICU cannot open its iterator. Cost: O(|phrase|), and for
// kDictionary the dictionaries' lookups and about 20 microseconds to open
// the iterator (PhraseTokenizer opens it once for many phrases).
std::vector<std::string_view> PhraseTokens(std::string_view phrase, TTokenRule rule);

class TokenScanner;

// The tokens of phrase after phrase under one rule, as PhraseTokens gives
// them, with one iterator for all. Not for use by two threads at once.
class PhraseTokenizer {
 public:
  // Throws as PhraseTokens.
  explicit PhraseTokenizer(TTokenRule rule);
  ~PhraseTokenizer();
  PhraseTokenizer(const PhraseTokenizer&) = delete;
  PhraseTokenizer& operator=(const PhraseTokenizer&) = delete;

  // Returns PhraseTokens(phrase, rule). Cost: as PhraseTokens, without the
  // opening.
  std::vector<std::string_view> Tokens(std::string_view phrase);

 private:
  std::unique_ptr<TokenScanner> scanner_;
  std::string padded_;  // the phrase, for the scanners that read past its end
};

// Returns the number of characters of `token`: code points of valid UTF-8,
// one for each other byte; under kUnicode the code points of its NFC form,
// so that canonically equal tokens have one length. Cost: O(|token|).
size_t CharacterCount(std::string_view token, TCaseRule rule);

// Appends to *out the case key of `token` under `rule`: the token up to its
// first byte 0, with a to z upper-cased (kAscii), or (kUnicode) each run of
// valid UTF-8 decomposed (NFD), fully case-folded (the C and F mappings of
// CaseFolding) and composed again (NFC), invalid bytes as they are. Under
// kUnicode two tokens have one key when their canonical decompositions fold
// to the same text (a canonical caseless match). Cost: O(|token|); ASCII
// text takes no call to ICU.
void AppendCaseKey(std::string_view token, TCaseRule rule, std::string* out);

// Returns the Snowball languages, in the library's order. Cost: O(languages).
std::vector<std::string> StemLanguages();

// Returns the stop words of the text list file at `path`: its lines as
// written, empty ones left out. Throws FileError as TextReader does.
// Cost: one read of the file.
std::vector<std::string> ReadStopWords(const std::string& path);

// The key of each token under one set of options: the stop-word and
// minimum-length tests, the case key and the stem. Not for use by two
// threads at once (the stemmer keeps state).
class TokenKeys {
 public:
  // Throws Error for an unknown stems language. Cost: O(stop words).
  explicit TokenKeys(const GroupingOptions& options);
  ~TokenKeys();
  TokenKeys(const TokenKeys&) = delete;
  TokenKeys& operator=(const TokenKeys&) = delete;

  // Returns false when `token` is dropped (fewer characters than the
  // minimum length, counted by CharacterCount under the case rule in force,
  // or a case key equal to a stop word's); else sets *key to
  // its key: the case key, or with stems the stem of the case key when the
  // token is valid UTF-8. Cost: O(|token|) plus the stemmer.
  bool Key(std::string_view token, std::string* key);

  // Returns whether the options drop any token at all (stop words, or a
  // minimum length above 1). Cost: O(1).
  bool CanDrop() const;

  // Returns whether `token` is dropped, as Key() decides; uses *scratch.
  // Cost: O(|token|).
  bool Drops(std::string_view token, std::string* scratch);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Returns the tokens `options` give of every loaded phrase of `store`, in
// phrase order, keyed for BuildGroups; the store does not change. Tokens are
// interned by their bytes, each distinct token's key is computed once
// (TokenKeys), dropped tokens are left out, n-grams of the remaining ones are
// formed per phrase (their text and key the parts joined by one space), and
// every token's sort key is the rank of its key in byte order. Single tokens
// of the spaces or letters rule in packed lines are placed by their offset in
// the file, as SplitWords places words (each thread keys and sorts its own
// classes, one merge ranks them); other single tokens by index, with a class
// each whose text the set holds. N-grams are ranked by the ranks of their
// parts (RankGrams), never by their joined text, and keep their text by
// place; n-grams of the plain words (only `ngram` changed) in packed lines
// are made from SplitWords' words (SplitWordGrams). `options` must pass
// CheckGroupingOptions (engine/options.h), as Start makes sure. Throws
// Error("Too many words...") past kMaxWords: the tokens that will remain are
// counted while the phrases are split, so a list past the limit stops before
// its keys and n-grams are made, with at most about kMaxWords tokens held
// (the plain words' n-grams are counted after their split, which holds up to
// kMaxWords + (n - 1) words a phrase). Cost: O(bytes of the phrases) plus
// O(d log d) for the d distinct tokens, plus O(g) for g n-grams and the
// sorts of the distinct last parts that follow a first part; memory as
// SplitWords plus O(d), and with n-grams 6 bytes an n-gram for their texts
// and 4 more while they are ranked (plain words: 8 while they are ranked,
// no texts).
WordSet SplitTokens(const TPhraseStore& store, const GroupingOptions& options);

}  // namespace tv
