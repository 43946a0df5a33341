/*
 * Gathers the volumes, metric columns and group figures in a local value under the progress
 * dialog, and takes them over only when all stages have finished.
 */
#include "ui/groupsums.h"

#include "ui/app.h"
#include "ui/progress.h"

namespace tv {

void TGroupSums::Compute(const TPhraseStore& store, const std::function<LineVolumes()>& read_volumes,
                         const ColumnRequests& requests, int64_t min_lines, GroupingOptions start_options) {
  // Cleared first, so a cancelled or failed stage leaves no old figures and ready false.
  Clear();
  TGroupSums made;
  RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
    const std::function<void(const char*)> stage = StageReporter(sink);
    stage("reading volumes");
    made.volumes = read_volumes();
    made.columns = ReadColumns(store, requests, min_lines, stage);
    stage("summing the groups");
    made.figures = CountFigures(store, made.Volumes(), made.Columns());
    // A Cancel during the last stage still takes effect here.
    sink.CheckCancel();
  });
  *this = std::move(made);
  // Set after the move, which overwrites these two members as well.
  options = std::move(start_options);
  ready = true;
}

void TGroupSums::Clear() { *this = TGroupSums(); }

}  // namespace tv
