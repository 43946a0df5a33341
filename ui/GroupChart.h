// The group chart: a picture of the groups of the last Start. The 50 biggest
// groups by occurrences (by volume when a volume field is in force) as
// horizontal bars with their names and numbers, and
// how many groups there are of each size (log scales). Clicking a bar chooses
// its group; the picture can be saved as PNG or SVG. Reads the store only
// when it is drawn: it keeps the 50 names and the numbers it shows.
#pragma once

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/fileset.h"

class QBarSet;
class QChartView;
class QLabel;
class QPushButton;

namespace tv {

class TGroupChart : public QWidget {
  Q_OBJECT

 public:
  // The number of bars: the biggest groups shown.
  static constexpr int kBars = 50;

  // Builds the window (hidden) over the process's one phrase store.
  explicit TGroupChart(const TPhraseStore& store);

  // Where the lines' volumes come from when a volume field is in force (the
  // bars then rank groups by volume); none by default.
  void SetVolumes(std::function<LineVolumes()> volumes) { volumes_ = std::move(volumes); }
  // Where the files the groups came from are asked for: a saved picture may
  // replace none of them.
  void SetInputs(std::function<FileSet()> inputs) { inputs_ = std::move(inputs); }

  QChartView* TopView;    // the biggest groups
  QChartView* SizesView;  // groups of each size
  QLabel* Summary;        // "N groups" or "No groups"
  QPushButton* SavePng;
  QPushButton* SaveSvg;

  // Draws the store's groups as they are now; shows nothing else.
  void Draw();
  // Draws and shows the window (or brings it to the front).
  void ShowChart();
  // Forgets the groups: the store is about to change.
  void Clear();

  // The group of each bar, from the top one down.
  const std::vector<int>& BarGroups() const { return bar_groups_; }
  // The bars' set, for the numbers shown (null before a Draw).
  QBarSet* Bars() const { return bars_; }

  // Saves both charts as one picture at `path`: SVG when `svg`, else PNG.
  // Throws FileError when the file cannot be written.
  void SavePicture(const QString& path, bool svg);

 signals:
  // A bar was clicked: its group g (1..GroupCount()).
  void GroupChosen(int g);

 private:
  // Asks for a file name and saves the picture there; cancel saves nothing.
  void AskAndSave(bool svg);

  const TPhraseStore& store_;
  QWidget* pictures_;  // both chart views: what is saved
  QBarSet* bars_ = nullptr;
  std::vector<int> bar_groups_;
  std::function<LineVolumes()> volumes_;
  std::function<FileSet()> inputs_ = [] { return FileSet(); };
};

}  // namespace tv
