// The group chart: a picture of the groups of the last Start. The 50 biggest
// groups by occurrences (by volume when a volume field is in force) as
// horizontal bars with their names and numbers, and
// how many groups there are of each size (log scales). Clicking a bar chooses
// its group; the picture can be saved as PNG or SVG. Reads the store only
// when it is drawn: it keeps the names and the numbers it shows.
//
// Each bar has a row of its own height, tall enough for its name and its
// number, whatever the number of groups: the charts scroll when they are
// taller than the window, and "Bars" shows fewer (10 or 20). A name wider
// than kNameWidth is cut in the middle; its bar's tooltip has it whole. The
// count axis ticks at round numbers.
#pragma once

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/fileset.h"

class QBarSet;
class QComboBox;
class QScrollArea;
class QChartView;
class QLabel;
class QPushButton;

namespace tv {

class TGroupChart : public QWidget {
  Q_OBJECT

 public:
  // The number of bars at first: the biggest groups shown.
  static constexpr int kBars = 50;
  // The choices of "Bars".
  static constexpr int kBarChoices[] = {10, 20, 50};
  // The height of a bar's row and the widest name shown whole, in pixels.
  static constexpr int kRowHeight = 28;  // the chart cuts a name whose row is lower to "..."
  static constexpr int kNameWidth = 220;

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
  QComboBox* BarCount;    // "Bars:" how many of the biggest groups: 10, 20 or 50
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
  QScrollArea* scroll_;  // shows pictures_
  QStringList names_;  // the whole name of each bar, from the bottom one up
  QBarSet* bars_ = nullptr;
  std::vector<int> bar_groups_;
  std::function<LineVolumes()> volumes_;
  std::function<FileSet()> inputs_ = [] { return FileSet(); };
};

}  // namespace tv
