/*
 * Checks grouping options against their limits, stopping at the first fault. FindOptionFault
 * returns it with the option concerned, for a caller that needs to know which one;
 * CheckGroupingOptions throws the message alone.
 */
#include "engine/options.h"

#include <algorithm>

#include "engine/tokens.h"
#include "platform/errors.h"

namespace tv {

std::optional<OptionFault> FindOptionFault(const GroupingOptions& options) {
  const auto n = [](int value) { return std::to_string(value); };
  if (options.min_length < 0 || options.min_length > kMaxMinLength) {
    return OptionFault{TOptionName::kMinLength,
                       options.min_length < 0
                           ? "The minimum length cannot be negative"
                           : "The minimum length cannot be above " + n(kMaxMinLength)};
  }
  // The language must equal a listed name exactly, case included.
  if (!options.stems.empty()) {
    const std::vector<std::string> languages = StemLanguages();
    if (std::find(languages.begin(), languages.end(), options.stems) == languages.end()) {
      return OptionFault{TOptionName::kStems, "Unknown stemming language: " + options.stems};
    }
  }
  if (options.ngram < kMinNgram || options.ngram > kMaxNgram) {
    // The allowed sizes are spelled out in this text, so it must change along with kMinNgram and
    // kMaxNgram.
    return OptionFault{TOptionName::kNgram, "N-grams of " + n(options.ngram) + " tokens: use 1, 2 or 3"};
  }
  // Negatives go first to get their own message; the range test below would catch them too.
  if (options.volume_field < 0) {
    return OptionFault{TOptionName::kVolumeField, "The volume field cannot be negative"};
  }
  // 0 means no volume field and passes, while 1 is refused.
  if (options.volume_field != 0 &&
      (options.volume_field < kMinVolumeField || options.volume_field > kMaxVolumeField)) {
    return OptionFault{TOptionName::kVolumeField, "The volume field is a field number from " +
                                                      n(kMinVolumeField) + " to " + n(kMaxVolumeField) +
                                                      " (field 1 is the phrase)"};
  }
  return std::nullopt;
}

void CheckGroupingOptions(const GroupingOptions& options) {
  if (const std::optional<OptionFault> fault = FindOptionFault(options)) throw Error(fault->message);
}

}  // namespace tv
