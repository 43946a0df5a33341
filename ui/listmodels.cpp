/*
 * Shows rows of byte strings in a list view and reports the user's actions on it. The group and
 * element models supply a row's bytes and tooltip, and ByteListModel turns the bytes into display
 * text and prefix matches. The group count is held from Fill while names are read from the store
 * on demand, so that model must be refilled or cleared when the store changes. The view runs its
 * mouse and key handlers through UserAction, where a flag set by selectionChanged decides whether
 * Click is emitted.
 */
#include "ui/listmodels.h"

#include <utility>
#include <vector>

#include <QMouseEvent>

#include "ui/bytes.h"
#include "ui/controls.h"

namespace tv {

QVariant ByteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return ShowBytes(Bytes(index.row()));
  if (role == Qt::ToolTipRole) return ToolTip(index.row());
  return {};
}

int ByteListModel::FindPrefix(const QString& prefix) const {
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) {
    if (ShowBytes(Bytes(r)).startsWith(prefix, Qt::CaseInsensitive)) return r;
  }
  return -1;
}

GroupListModel::GroupListModel(const TPhraseStore& store, QObject* parent)
    : ByteListModel(parent), store_(store) {}

void GroupListModel::Fill(LineVolumes volumes) {
  beginResetModel();
  count_ = store_.GroupCount();
  counter_.reset();  // it refers to the volumes it was made with
  volumes_ = std::move(volumes);
  endResetModel();
}

void GroupListModel::Clear() {
  beginResetModel();
  count_ = 0;
  counter_.reset();
  volumes_ = {};
  endResetModel();
}

QString GroupListModel::ToolTip(int row) const {
  const int g = row + 1;
  const int run = store_.GroupRunLength(g);
  if (counter_ == nullptr) counter_ = std::make_unique<GroupLineCounter>(store_, volumes_.IfInForce());
  // The two numbers differ when a line holds the group more than once: three occurrences, two of
  // them in one line, give "3 occurrences in 2 lines".
  const GroupLines counted = counter_->Count(g);
  QString tip = QStringLiteral("%1 occurrences in %2 lines").arg(run).arg(counted.lines);
  if (volumes_.in_force) tip += QStringLiteral(", volume %1").arg(QString::fromStdString(DecimalText(counted.volume)));
  return tip;
}

int GroupListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and the rows of a flat list have no children.
  return parent.isValid() ? 0 : count_;
}

std::string_view GroupListModel::Bytes(int row) const { return store_.GroupName(row + 1); }

void ElementListModel::Show(GroupElements elements) {
  beginResetModel();
  elements_ = std::move(elements);
  endResetModel();
}

void ElementListModel::Clear() { Show(GroupElements()); }

int ElementListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : elements_.size();
}

std::string_view ElementListModel::Bytes(int row) const { return elements_[row]; }

// Only the pointers are kept, so both objects must stay alive while they are set here. No model
// reset is needed, as only the tooltips, made on demand, depend on them.
void ElementListModel::SetPrimary(const TPhraseStore* store, const BigVector<int32_t>* primary) {
  store_ = store;
  primary_ = primary;
}

QString ElementListModel::ToolTip(int row) const {
  if (primary_ == nullptr || store_ == nullptr) return {};
  const int phrase = elements_.PhraseOf(row);
  // Phrases count from 1 and the vector from 0: phrase 5 reads entry 4. A number without an entry
  // gets no tooltip.
  if (phrase < 1 || static_cast<size_t>(phrase) > primary_->size()) return {};
  const int32_t g = (*primary_)[static_cast<size_t>(phrase - 1)];
  return g > 0 ? QStringLiteral("Primary group: ") + ShowBytes(store_->GroupName(g))
               : QStringLiteral("No primary group");
}

ListBoxView::ListBoxView(QWidget* parent) : QListView(parent) {
  setUniformItemSizes(true);
  setItemDelegate(new LineDelegate(this));
  setEditTriggers(NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ListBoxView::keyboardSearch(const QString& search) {
  const auto* list = dynamic_cast<const ByteListModel*>(model());
  if (list == nullptr || search.isEmpty()) return;
  // The timer restarts with each key, so the limit applies to the gap between keys and not to the
  // whole word: keys at 0, 400 and 800 ms build one prefix.
  if (!typed_.isValid() || typed_.elapsed() >= kTypeAheadMs) prefix_.clear();
  typed_.start();
  prefix_ += search;
  const int row = list->FindPrefix(prefix_);
  // The prefix is kept after a miss, so quick further keys extend it and a pause is what clears
  // it.
  if (row < 0) return;
  const QModelIndex index = list->index(row);
  // QListView's key handler calls keyboardSearch, so this change of selection happens inside
  // UserAction and leads to a Click.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

template <class F>
void ListBoxView::UserAction(F&& action, bool always) {
  // Drops a mark left by a change the program made; otherwise the next key or mouse move would
  // emit Click for it.
  changed_ = false;
  action();
  if (changed_ || always) emit Click();
}

void ListBoxView::mousePressEvent(QMouseEvent* event) {
  const bool on_row = indexAt(event->position().toPoint()).isValid();
  // A left press on a row emits Click even if the row was already selected. On empty space, or
  // with another button, only a changed selection does.
  UserAction([&] { QListView::mousePressEvent(event); },
             on_row && event->button() == Qt::LeftButton);
}

void ListBoxView::mouseMoveEvent(QMouseEvent* event) {
  UserAction([&] { QListView::mouseMoveEvent(event); }, false);
}

void ListBoxView::mouseReleaseEvent(QMouseEvent* event) {
  UserAction([&] { QListView::mouseReleaseEvent(event); }, false);
}

void ListBoxView::keyPressEvent(QKeyEvent* event) {
  UserAction([&] { QListView::keyPressEvent(event); }, false);
}

void ListBoxView::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
  QListView::selectionChanged(selected, deselected);
  // Set for the program's changes too; it is UserAction that turns the mark into a Click.
  changed_ = true;
}

}  // namespace tv
