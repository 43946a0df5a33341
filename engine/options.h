// The grouping options: one value that says which tokens a phrase gives and
// what key each token has, handed to Start (engine/store.h) by the windows
// and the command line. Every member at its default gives the default
// grouping: the space-separated words, folded a to z.
//
// Ownership: a plain value; it owns its strings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tv {

// The limits of the options, the same for the command line, the options
// dialog and the saved settings.
constexpr int kMinNgram = 1;
constexpr int kMaxNgram = 3;
constexpr int kMaxMinLength = 1000000;
constexpr int kMinVolumeField = 2;  // field 1 is the phrase
constexpr int kMaxVolumeField = 1000000;

enum class TTokenRule {
  kSpaces,  // maximal runs of bytes other than a space (32)
  kWords,   // maximal runs of Unicode letters, marks and digits (tokens.h)
  kDictionary,  // the words ICU's word break iterator finds, with its dictionaries (tokens.h)
};

enum class TCaseRule {
  kAscii,    // a to z upper-cased, every other byte as it is
  kUnicode,  // canonical caseless match of valid UTF-8: decomposed, folded, composed (NFC)
};

struct GroupingOptions {
  TTokenRule tokens = TTokenRule::kSpaces;
  TCaseRule letter_case = TCaseRule::kAscii;
  // Tokens whose case key equals one of these words' case keys are dropped
  // (ReadStopWords in tokens.h fills it from a list file).
  std::vector<std::string> stop_words;
  // Tokens of fewer characters than this are dropped; 0 and 1 drop none.
  int min_length = 0;
  // A Snowball language (StemLanguages() in tokens.h), or "" for no stems.
  // A language sets the Unicode case whatever letter_case says.
  std::string stems;
  // 1, 2 or 3: the tokens are runs of this many consecutive tokens.
  int ngram = 1;
  // Read mode CSV: the 1-based field holding each line's volume; 0 for none.
  // Read by the tables (tables.h), not by the grouping.
  int volume_field = 0;
  // Imported files (import/records.h): the volume's column, a header text
  // or a number from 1 up; "" for none. Read by the tables, in both modes.
  std::string volume_column;
  // The limits above for these three: ngram in [kMinNgram, kMaxNgram],
  // min_length in [0, kMaxMinLength], volume_field 0 or in
  // [kMinVolumeField, kMaxVolumeField].

  // Returns the case rule in force: kUnicode with stems.
  TCaseRule CaseInForce() const { return stems.empty() ? letter_case : TCaseRule::kUnicode; }

  // Returns whether the tokens or their keys differ from the default
  // words, that is whether Start must take the tokens path.
  bool ChangesTokens() const {
    return tokens != TTokenRule::kSpaces || CaseInForce() != TCaseRule::kAscii ||
           !stop_words.empty() || min_length > 1 || ngram != 1;
  }
};

// The option a fault of GroupingOptions is about.
enum class TOptionName { kMinLength, kStems, kNgram, kVolumeField };

struct OptionFault {
  TOptionName option;
  std::string message;  // says what is wrong and what is allowed
};

// Returns the first fault of `options` in the order of TOptionName, or none:
// a value outside its limits, a stems language not in StemLanguages()
// (engine/tokens.h). The one check of the options. Cost: O(languages).
std::optional<OptionFault> FindOptionFault(const GroupingOptions& options);

// Throws Error(message) of FindOptionFault's fault, if any.
void CheckGroupingOptions(const GroupingOptions& options);

}  // namespace tv
