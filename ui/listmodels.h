// The groups window's lists: models that read the phrase store in place (no
// copy of its strings) and the list view that shows them.
//
// A row's text is its bytes decoded for display (ShowBytes); Bytes() gives
// the bytes themselves, which file names and listings use.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>

#include <memory>
#include <string_view>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"

namespace tv {

// A list of byte strings.
class ByteListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // The bytes of row `row` (0 <= row < rowCount()).
  virtual std::string_view Bytes(int row) const = 0;

  // The display text and tooltip of valid rows; nothing for any other index
  // or role.
  QVariant data(const QModelIndex& index, int role) const override;

  // The tooltip of row `row` (0 <= row < rowCount()): none by default.
  virtual QString ToolTip(int) const { return {}; }

  // Returns the first row from the top whose text starts with `prefix`,
  // ignoring case, or -1. Cost: decodes rows until the first match.
  int FindPrefix(const QString& prefix) const;
};

// The group list: row r is group r + 1 of the store. Reads the names from the
// store; holds only the number of groups it lists.
class GroupListModel : public ByteListModel {
 public:
  GroupListModel(const TPhraseStore& store, QObject* parent);

  // Lists groups 1..GroupCount() of the store as it is now; `volumes`, when
  // given, are the lines' volumes for the tooltips (the model keeps them).
  void Fill(LineVolumes volumes = {});
  // Lists nothing.
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  std::string_view Bytes(int row) const override;
  // "N occurrences in M lines": the run's length and its distinct lines,
  // and ", volume V" (their volumes' sum) with volumes. Cost: O(run
  // length); the first tooltip after a Fill() makes the counter's mark a
  // loaded line (4 bytes each), kept until the next Fill() or Clear().
  QString ToolTip(int row) const override;

 private:
  const TPhraseStore& store_;
  int count_ = 0;
  LineVolumes volumes_;
  mutable std::unique_ptr<GroupLineCounter> counter_;  // made by the first tooltip
};

// The element list of one group: a GroupElements, which keeps the read mode
// it was made in and views the store.
class ElementListModel : public ByteListModel {
 public:
  using ByteListModel::ByteListModel;

  // Lists `elements`.
  void Show(GroupElements elements);
  // Lists nothing.
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  std::string_view Bytes(int row) const override;

  // Each loaded line's primary group in `store` (kept by reference), or
  // null for none: the elements' tooltips name it.
  void SetPrimary(const TPhraseStore* store, const BigVector<int32_t>* primary);
  // "Primary group: NAME" or "No primary group" for a loaded line while
  // primary groups are set; nothing else.
  QString ToolTip(int row) const override;

 private:
  GroupElements elements_;
  const TPhraseStore* store_ = nullptr;
  const BigVector<int32_t>* primary_ = nullptr;
};

// A list box over a ByteListModel: uniform lines 13 pixels high and a
// type-ahead search (printable keys typed less than 500 ms apart build a
// prefix; the first row from the top that starts with it, ignoring case,
// becomes the only selected row).
//
// Click() is emitted once for each mouse or keyboard action that changes the
// selection (the type-ahead search included), and for a click on a row that
// leaves the selection as it was. Changes made by the program (filling,
// clearing) emit nothing.
class ListBoxView : public QListView {
  Q_OBJECT

 public:
  explicit ListBoxView(QWidget* parent);

  // Milliseconds within which typed keys extend the search prefix.
  static constexpr int kTypeAheadMs = 500;

  void keyboardSearch(const QString& search) override;

 signals:
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void selectionChanged(const QItemSelection& selected,
                        const QItemSelection& deselected) override;

 private:
  // Runs one user action; emits Click() when it changed the selection or
  // when `always`.
  template <class F>
  void UserAction(F&& action, bool always);

  bool changed_ = false;
  QString prefix_;
  QElapsedTimer typed_;
};

}  // namespace tv
