// The figures of the store's groups that the group table, its exports, the
// negatives and the groups window's element tooltips read: the lines'
// volumes, the metric columns (metrics, ratios, primary groups) and every
// group's figures. Made once after a Start, through the progress dialog
// (Cancel stops it between its stages); dropped when the store changes.
#pragma once

#include <functional>

#include "engine/columns.h"
#include "engine/filter.h"
#include "engine/options.h"
#include "engine/store.h"
#include "engine/tables.h"

namespace tv {

struct TGroupSums {
  bool ready = false;       // the rest belongs to the store as it is
  LineVolumes volumes;
  MetricColumns columns;
  GroupFigures figures;     // the summary's columns of every group
  GroupingOptions options;  // the grouping options of the Start (the negatives' case rule)

  // What the writers take: null when not in force.
  const LineVolumes* Volumes() const { return volumes.IfInForce(); }
  const MetricColumns* Columns() const { return columns.empty() ? nullptr : &columns; }
  // Each loaded line's primary group, or null without a primary rule.
  const BigVector<int32_t>* Primary() const {
    return ready && !columns.primary.empty() ? &columns.primary : nullptr;
  }

  // Reads everything for `store` on the progress dialog's thread:
  // volumes() (the volumes in force), the columns `requests` ask for (the
  // peel stopping below `min_lines`), then the figures. Throws Cancelled,
  // and Error as ReadColumns and volumes() do; then stays not ready.
  // Cost: ReadColumns' plus one count of every group's lines.
  void Compute(const TPhraseStore& store, const std::function<LineVolumes()>& volumes,
               const ColumnRequests& requests, int64_t min_lines, GroupingOptions start_options);
  // Forgets everything: the store is about to change.
  void Clear();
};

}  // namespace tv
