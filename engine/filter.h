// Filtering and ordering the groups by their figures: occurrences, phrases,
// primary lines, volume, each metric and each ratio, as the summary gives
// them (GroupFigures, engine/tables.h). Every output of a grouping takes the
// same selection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"

namespace tv {

// Returns the column of `figures` named `name` (exactly, else the one
// equal ignoring ASCII case), or -1. Cost: O(columns).
int FigureColumn(const GroupFigures& figures, std::string_view name);

// One condition of a filter: column OP value.
struct FigureCondition {
  enum Op { kLess, kLessEqual, kEqual, kNotEqual, kGreaterEqual, kGreater };
  int column = 0;
  Op op = kEqual;
  int128_t value = 0;  // millionths
};

// Reads `text`, one or more "NAME OP NUMBER" joined by " and " (OP one of
// < <= = != >= >, NUMBER a plain decimal), against the names of `figures`.
// Returns false with *error naming what is wrong (an unknown name, a
// missing operator or number). Cost: O(|text| * columns).
bool ParseFilter(std::string_view text, const GroupFigures& figures, std::vector<FigureCondition>* filter,
                 std::string* error);

// Returns the groups for which every condition of `filter` holds (an empty
// figure makes its condition false), in group order, or, when sort_column
// is 0 or more, by that column largest first, ties in group order, empty
// figures last. Cost: O(groups log groups).
std::vector<int> SelectGroups(const GroupFigures& figures, const std::vector<FigureCondition>& filter,
                              int sort_column);

// Orders `groups` by figure column `column`: largest first, or smallest
// first when `ascending`; ties keep their order (stable), empty figures go
// last either way. Cost: O(n log n) comparisons of two figures.
void SortGroups(const GroupFigures& figures, int column, bool ascending, std::vector<int>* groups);

}  // namespace tv
