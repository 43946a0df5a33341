// Negative keyword lists: the words of chosen groups written as an ad
// platform's negatives, and the lines each negative would block.
#pragma once

#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/store.h"
#include "engine/tables.h"
#include "platform/textwriter.h"

namespace tv {

enum class NegativeMatch { kPhrase, kExact };

// At most this many negatives a file (an ad platform's list limit); the
// rest go to NAME-2.EXT, NAME-3.EXT, ... beside it.
constexpr size_t kNegativesPerFile = 5000;

// Returns the negatives of `groups` (in their order): one per distinct
// written form of their words (run order), forms compared by their case
// key under `options` (so with stems "shoe" and "shoes" are two), the
// first form kept. Cost: O(words of the groups' runs).
std::vector<std::string> NegativeForms(const TPhraseStore& store, const std::vector<int>& groups,
                                       const GroupingOptions& options);

// Returns the files `count` negatives take: `path`, then NAME-2.EXT, ...
// beside it, one per kNegativesPerFile; standard output ("-",
// StandardOutput::Names) alone takes them all. Cost: O(files).
std::vector<std::string> NegativeFilePaths(const std::string& path, size_t count);

// Writes `forms` to `paths` (NegativeFilePaths), kNegativesPerFile a file
// (the last one takes the rest),
// each "\"form\"" (phrase) or "[form]" (exact), each file whole or not at
// all. Throws FileError as NewFile does. Cost: O(bytes written).
void WriteNegatives(const std::vector<std::string>& forms, NegativeMatch match,
                    const std::vector<std::string>& paths);

// Returns, for each negative, the loaded lines (1-based) it would block, in
// file order: with kPhrase, lines whose tokens hold the form's words
// consecutively and in order; with kExact, lines whose tokens are exactly
// the form's words; tokens and words compared by case key under `options`
// (their token rule; never inside a word). Cost: O(bytes of the phrases)
// plus the matches.
std::vector<std::vector<int>> BlockedLines(const TPhraseStore& store, const std::vector<std::string>& forms,
                                           NegativeMatch match, const GroupingOptions& options);

// Writes, for each negative and each line it blocks (`blocked`, as
// BlockedLines gives), a row "negative,element" and the line's metric
// values (`columns`, may be null) to the file at `path`, whole or not at
// all; the element as the table gives it (the phrase, or in rmCsv the
// line). Throws FileError as NewFile does. Cost: O(bytes written).
void WriteNegativesPreview(const TPhraseStore& store, TReadMode mode, const std::vector<std::string>& forms,
                           const std::vector<std::vector<int>>& blocked, const MetricColumns* columns,
                           const std::string& path);

}  // namespace tv
