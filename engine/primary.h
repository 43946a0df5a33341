// One primary group per phrase: of the kept groups a line lies in, the one
// it belongs to (its page, its ad group), by a rule whose ties go to the
// group that comes first in group order. Inserted phrases take no part.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/number.h"
#include "platform/textwriter.h"

namespace tv {

enum class PrimaryRule {
  kLargest,  // the group with the most distinct lines
  kRarest,   // the group with the fewest distinct lines (the most specific word)
  kScore,    // the group with the highest score (a metric's sum)
  kPeel,     // the group with the most lines not yet given one, again and again
};

// Returns the primary group (1..GroupCount(), or 0 for none) of each loaded
// line, by line - 1. Every line in a kept group gets one, except under
// kPeel, which stops when the best group has fewer unassigned lines than
// `min_lines`. `score` (kScore only) holds each group's score by g - 1.
// `lists` are the groups' lines (ListGroupLines); when null they are made
// here and dropped. kPeel writes over their lines and spends them
// (Spend(): their counts stay). With `lists_read`, another thread may
// read the lists' bytes at once (SumListedGroups) until it sets
// *lists_read (with release order): kPeel then writes into bytes of its
// own until it sees the flag set (at most half the lists' bytes more), and
// leaves the lists for the caller to spend. Cost: the lists', then
// O(listed lines) plus, for kPeel, a heap of the groups whose stale
// entries are counted again over the lines they had left at their last
// count.
BigVector<int32_t> PrimaryGroups(const TPhraseStore& store, PrimaryRule rule,
                                 const std::vector<int128_t>* score, int64_t min_lines,
                                 GroupLineLists* lists = nullptr, const std::atomic<bool>* lists_read = nullptr);

// Emits one row per loaded line, in file order: header "element,group", the
// element text as the table gives it (the phrase, or in rmCsv the whole
// line) and the name of its primary group, or an empty cell.
// Cost: O(bytes emitted).
void EmitPrimaryTable(const TPhraseStore& store, TReadMode mode, const BigVector<int32_t>& primary,
                      TableRows& rows);

// EmitPrimaryTable as CSV to the file at `path`, whole or not at all. Throws
// FileError as NewFile does.
void WritePrimaryTable(const TPhraseStore& store, TReadMode mode, const BigVector<int32_t>& primary,
                       const std::string& path);

}  // namespace tv
