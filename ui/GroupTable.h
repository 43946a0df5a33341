// The group table: one row per group of the last Start with the summary's
// figures (occurrences, phrases, primary phrases, volume, each metric and
// ratio), sorted by a click on a header, filtered by a --filter expression,
// the totals of the shown rows below, and the shown rows' exports: the
// table, the summary, a workbook of both, negative keywords and their
// preview. Selecting rows
// selects their groups in the groups window, and the reverse (the windows'
// owner joins them by GroupsSelected and ShowSelected).
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/negatives.h"
#include "engine/store.h"
#include "platform/fileset.h"
#include "ui/groupsums.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QStandardItemModel;
class QTableView;

namespace tv {

// The rows of the table: groups (1..GroupCount()) in the order shown, read
// in place from the store (names) and the sums (figures). Column 0 is the
// group, column c the figure column c - 1.
class GroupTableModel : public QAbstractTableModel {
 public:
  GroupTableModel(const TPhraseStore& store, QObject* parent);

  // Shows `groups` of `figures` (kept by reference until the next Show),
  // in the current sort order; null shows nothing.
  void Show(const GroupFigures* figures, std::vector<int> groups);
  // The groups shown, in row order.
  const std::vector<int>& Groups() const { return groups_; }
  // The row of group g, or -1 when it is not shown. Cost: O(1).
  int RowOf(int g) const;
  // The text of a cell as shown (and copied): the group's name, or the
  // figure as the summary writes it ("" for an empty ratio).
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Orders the rows by `column`: the group column by group order (the
  // groups' own order), a figure by SortGroups; ties in group order.
  void sort(int column, Qt::SortOrder order) override;

  // The header of figure column `name`: "Primary phrases" for "primary",
  // else the name.
  static QString Caption(const std::string& name);

 private:
  // Sorts groups_ by the current column and order.
  void Order();
  void IndexRows();

  const TPhraseStore& store_;
  const GroupFigures* figures_ = nullptr;
  std::vector<int> groups_;
  std::vector<int> row_of_;  // by g - 1: the row, or -1
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

class TGroupTable : public QWidget {
  Q_OBJECT

 public:
  // Builds the window (hidden) over the process's phrase store and the
  // figures of its groups; every export asks `read_mode` for the read mode.
  TGroupTable(const TPhraseStore& store, const TGroupSums& sums, std::function<TReadMode()> read_mode);
  ~TGroupTable() override;

  // Where the files the groups came from are asked for: no export may
  // replace one of them.
  void SetInputs(std::function<FileSet()> inputs) { inputs_ = std::move(inputs); }

  QMenuBar* MenuBar;
  QLineEdit* Filter;       // a --filter expression; empty shows every group
  QLabel* FilterError;     // why the expression cannot be read, "" while it can
  QTableView* Table;
  QTableView* Totals;      // one row: the totals of the shown rows, under their columns
  QAction* ActionExportTable;     // the shown rows' element lines (as --table)
  QAction* ActionExportSummary;   // the shown rows' summary (as --summary)
  QAction* ActionExportWorkbook;  // their summary, table and primary groups as one workbook (as --xlsx)
  QAction* ActionExportNegatives; // the negatives of the selected or shown groups
  QAction* ActionPreviewNegatives;
  QAction* ActionCopy;            // the selected rows as tab-separated text (Ctrl+C)
  QAction* ActionSelectAll;

  GroupTableModel* Model() const { return model_; }

  // Shows the groups of the sums (which must be ready), filtered by the
  // field's expression.
  void Fill();
  // Shows nothing: the store is about to change (the negatives preview
  // closes too).
  void Clear();
  // Shows the window (or brings it to the front).
  void ShowTable();

  // Selects the rows of `groups` that are shown, the first scrolled to,
  // without emitting GroupsSelected.
  void ShowSelected(const std::vector<int>& groups);
  // The groups of the selected rows, in row order.
  std::vector<int> SelectedGroups() const;

  // Applies the filter field: the rows it keeps, or its error under it
  // (the rows stay as they were).
  void ApplyFilter();

  // The selected rows as tab-separated lines: the cells as shown.
  QString SelectedText() const;

  // Asks for the match and the groups, then for the file, and writes the
  // negatives (as --negatives). Cancelling at either question writes nothing.
  void ExportNegatives();
  // Asks for the match and the groups, then lists each negative with the
  // lines it would block in the preview window.
  void PreviewNegatives();

  // The negatives preview window, while one is open (else null).
  QWidget* Preview() const { return preview_.get(); }

 protected:
  // Ctrl+C in the table copies the rows (the view alone would copy one cell).
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The user changed the selected rows: their groups, in row order.
  void GroupsSelected(const std::vector<int>& groups);

 private:
  // Shows the totals of the shown rows.
  void ShowTotals();
  // Writes the shown rows' negatives' question; false when cancelled.
  bool AskNegatives(NegativeMatch* match, std::vector<int>* groups);

  const TPhraseStore& store_;
  const TGroupSums& sums_;
  std::function<TReadMode()> read_mode_;
  std::function<FileSet()> inputs_ = [] { return FileSet(); };
  GroupTableModel* model_;
  QStandardItemModel* totals_;
  std::vector<int> filtered_;  // the groups the filter keeps, in group order
  bool syncing_ = false;       // a selection made by the program, not the user
  std::unique_ptr<QWidget> preview_;
};

}  // namespace tv
