/*
 * Shows the groups and their figures as a table that can be sorted and filtered, with a totals row
 * beneath, and copies or exports what is shown or selected, negatives included. A fill or a change
 * of the filter text picks the groups, the model orders them and indexes their rows, and then the
 * selection and the totals are brought back into step. Selections travel as group numbers, since
 * rows change with each sort or filter. The flag syncing_ keeps changes made by the code from
 * going out as GroupsSelected. The model points into the figures of sums_ without copying them, so
 * Clear() has to come before those figures are replaced.
 */
#include "ui/GroupTable.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "engine/negatives.h"
#include "engine/tables.h"
#include "engine/workbook.h"
#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/controls.h"
#include "ui/progress.h"

namespace tv {
namespace {

// Both the rows of the tables and the fixed height of the totals strip come from this, so the
// strip stays exactly one row high.
constexpr int kRowHeight = 18;
constexpr int kGroupColumnWidth = 170;

// A figure that is absent gives an empty text, which keeps it distinct from a figure of 0.
QString FigureText(int128_t value, bool has) { return has ? QString::fromStdString(FixedText(value)) : QString(); }

// The one-line cell texts of a copy: no tab or line break inside a cell.
QString CellForCopy(QString text) {
  // The text came by value, so the caller's string is untouched. Each such character becomes one
  // space, so "a\tb" is copied as "a b" and a pasted row keeps its number of cells.
  for (QChar& c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  }
  return text;
}

// A table of fixed-height rows without row numbers.
QTableView* MakeTable(QWidget* parent, const char* name) {
  // Fixed sections keep the user from dragging a row to another height and spare the view from
  // measuring contents, which matters with many rows. The name becomes the object name by which
  // the widget can be found.
  auto* table = new QTableView(parent);
  table->setObjectName(QString::fromLatin1(name));
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  return table;
}

// The lines each negative would block, one row a line (a negative that
// blocks none has one row with no phrase): the negative, the element as
// the table gives it, and the line's metrics.
class NegativesPreviewModel : public QAbstractTableModel {
 public:
  // Lays the negatives out one after another by running sums: lists of 3, 0 and 2 lines give
  // first_row_ = 0, 3, 4 and 6 rows in all. `blocked` runs parallel to `forms`, and its line
  // numbers count from 1.
  NegativesPreviewModel(const TPhraseStore& store, TReadMode mode, std::vector<std::string> forms,
                        std::vector<std::vector<int>> blocked, const MetricColumns* columns, QObject* parent)
      : QAbstractTableModel(parent), store_(store), mode_(mode), forms_(std::move(forms)),
        blocked_(std::move(blocked)), columns_(columns) {
    int rows = 0;
    for (const std::vector<int>& lines : blocked_) {
      first_row_.push_back(rows);
      // An empty list still takes one row, so the negative stays visible and no two entries of
      // first_row_ are equal.
      rows += std::max<int>(1, static_cast<int>(lines.size()));
    }
    rows_ = rows;
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override {
    // The negative and the blocked element come first, then one column for each metric. Ratios
    // have no column here. Without metric columns the count is 2, so data() never reaches columns_
    // when it is null.
    return parent.isValid() ? 0 : 2 + static_cast<int>(columns_ != nullptr ? columns_->metrics.size() : 0);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
    if (role == Qt::TextAlignmentRole && index.column() >= 2) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    // The last negative that starts at or before the row owns it. With first rows 0, 3, 4, row 5
    // finds the end, steps back to negative 2 and leaves at = 1, its second line.
    const size_t n = static_cast<size_t>(
        std::upper_bound(first_row_.begin(), first_row_.end(), index.row()) - first_row_.begin() - 1);
    const size_t at = static_cast<size_t>(index.row() - first_row_[n]);
    if (index.column() == 0) return ShowBytes(forms_[n]);
    // This is the single row of a negative that blocks nothing: its name was answered above and
    // the other cells stay blank.
    if (at >= blocked_[n].size()) return {};
    const int line = blocked_[n][at];
    // In CSV mode an element is the whole line, otherwise its phrase.
    if (index.column() == 1) return ShowBytes(mode_ == TReadMode::rmCsv ? store_.Line(line) : store_.Phrase(line));
    const LineMetric& metric = columns_->metrics[static_cast<size_t>(index.column() - 2)];
    // Lines count from 1 and metric values from 0, hence the step down. kNoValue marks a line
    // without a value and shows as blank, not as a number.
    const int64_t value = metric.Value(static_cast<size_t>(line - 1));
    return value == kNoValue ? QString() : QString::fromStdString(FixedText(value));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QStringLiteral("Negative");
    if (section == 1) return QStringLiteral("Blocks");
    return ShowBytes(columns_->metrics[static_cast<size_t>(section - 2)].name);
  }

  const std::vector<std::string>& Forms() const { return forms_; }
  const std::vector<std::vector<int>>& Blocked() const { return blocked_; }
  TReadMode Mode() const { return mode_; }

 private:
  const TPhraseStore& store_;
  TReadMode mode_;
  std::vector<std::string> forms_;
  std::vector<std::vector<int>> blocked_;
  // Borrowed, and null when there are no metric columns. Clear() destroys the preview window, and
  // this model with it, before the data behind the pointer is replaced.
  const MetricColumns* columns_;
  // The row at which each negative starts, strictly ascending, as the binary search in data()
  // needs.
  std::vector<int> first_row_;
  int rows_ = 0;
};

}  // namespace

GroupTableModel::GroupTableModel(const TPhraseStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

// Keeps the pointer, so the figures must stay alive and unchanged until the next Show(); null
// empties the table. The reset makes the views drop their selection, which is why ApplyFilter()
// saves it first. Order() has to run before IndexRows(), which records the final rows.
void GroupTableModel::Show(const GroupFigures* figures, std::vector<int> groups) {
  beginResetModel();
  figures_ = figures;
  groups_ = figures != nullptr ? std::move(groups) : std::vector<int>();
  Order();
  IndexRows();
  endResetModel();
}

// Starts from ascending group numbers each time, so the result does not depend on the order left
// by an earlier sort. Column 0 sorts by group number, not by the name it shows. A sort column
// beyond the present figures, left from a wider table, falls back to number order.
void GroupTableModel::Order() {
  std::sort(groups_.begin(), groups_.end());
  if (figures_ == nullptr) return;
  const bool ascending = sort_order_ == Qt::AscendingOrder;
  if (sort_column_ == 0) {
    if (!ascending) std::reverse(groups_.begin(), groups_.end());
  } else if (sort_column_ < columnCount()) {
    // Column 0 is the group's name, so figure c stands in column c + 1.
    SortGroups(*figures_, sort_column_ - 1, ascending, &groups_);
  }
}

// Builds the inverse of groups_: with 3 groups and rows holding groups 3 and 1, row_of_ becomes 1,
// -1, 0. Groups that the filter hides keep -1. It must run after every change of groups_, or
// RowOf() answers with old rows.
void GroupTableModel::IndexRows() {
  row_of_.assign(static_cast<size_t>(store_.GroupCount()), -1);
  for (size_t r = 0; r < groups_.size(); ++r) row_of_[static_cast<size_t>(groups_[r] - 1)] = static_cast<int>(r);
}

// Accepts any number: one that is out of range, such as a group remembered from a larger table,
// gives -1 just as a hidden group does.
int GroupTableModel::RowOf(int g) const {
  return g >= 1 && static_cast<size_t>(g) <= row_of_.size() ? row_of_[static_cast<size_t>(g - 1)] : -1;
}

int GroupTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(groups_.size());
}

// No figures means no columns at all, even the group's own. TGroupTable reads a count of 0 as
// "nothing is shown yet".
int GroupTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || figures_ == nullptr ? 0 : 1 + static_cast<int>(figures_->names.size());
}

// Does no range check: data() makes one first, and SelectedText() passes rows and columns taken
// from the model. Figures are stored by column, then by group number less 1, so the sort order
// does not touch them.
QString GroupTableModel::Text(int row, int column) const {
  const int g = groups_[static_cast<size_t>(row)];
  if (column == 0) return ShowBytes(store_.GroupName(g));
  const size_t c = static_cast<size_t>(column - 1), at = static_cast<size_t>(g - 1);
  return FigureText(figures_->values[c][at], figures_->has[c][at] != 0);
}

QVariant GroupTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
      index.column() >= columnCount()) {
    return {};
  }
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole && index.column() > 0) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

// Only the heading changes; the filter still knows the figure as "primary", and the header's
// tooltip shows that name.
QString GroupTableModel::Caption(const std::string& name) {
  return name == "primary" ? QStringLiteral("Primary phrases") : ShowBytes(name);
}

QVariant GroupTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    return section == 0 ? QStringLiteral("group") : Caption(figures_->names[static_cast<size_t>(section - 1)]);
  }
  if (role == Qt::TextAlignmentRole && section > 0) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  // A figure's first click sorts largest first, as --sort does.
  if (role == Qt::InitialSortOrderRole) return section > 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
  if (role == Qt::ToolTipRole && section > 0) {
    return QStringLiteral("In the filter: %1").arg(ShowBytes(figures_->names[static_cast<size_t>(section - 1)]));
  }
  return {};
}

// Moves the rows without a reset, so selection and current cell follow their groups: if group 7
// goes from row 2 to row 0, an index on row 2 is changed to row 0. Column and order are kept for
// the next Show().
void GroupTableModel::sort(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  // This signal goes first because selection models and views make their persistent indexes in
  // answer to it; a list taken earlier would miss them.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int> groups;
  groups.reserve(static_cast<size_t>(before.size()));
  // The group numbers must be read while groups_ still has the old order.
  for (const QModelIndex& index : before) groups.push_back(groups_[static_cast<size_t>(index.row())]);
  Order();
  IndexRows();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    // Sorting drops no group, so RowOf() finds each one here; a cell keeps its column.
    after << index(RowOf(groups[static_cast<size_t>(i)]), before[i].column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TGroupTable::TGroupTable(const TPhraseStore& store, const TGroupSums& sums, std::function<TReadMode()> read_mode)
    : store_(store), sums_(sums), read_mode_(std::move(read_mode)) {
  setObjectName(QStringLiteral("GroupTable"));
  setWindowTitle(QStringLiteral("Group table"));
  resize(760, 560);

  MenuBar = new QMenuBar(this);
  MenuBar->setObjectName(QStringLiteral("TableMenuBar"));
  QMenu* file_menu = MenuBar->addMenu(QStringLiteral("&File"));
  ActionExportTable = MakeAction(file_menu, "ActionExportTable", QStringLiteral("Export groups as &table..."));
  ActionExportSummary = MakeAction(file_menu, "ActionExportSummary", QStringLiteral("Export group &summary..."));
  ActionExportWorkbook = MakeAction(file_menu, "ActionExportWorkbook", QStringLiteral("Export &workbook (.xlsx)..."));
  file_menu->addSeparator();
  ActionExportNegatives = MakeAction(file_menu, "ActionExportNegatives", QStringLiteral("Export &negatives..."));
  ActionPreviewNegatives = MakeAction(file_menu, "ActionPreviewNegatives", QStringLiteral("&Preview negatives"));
  QMenu* edit_menu = MenuBar->addMenu(QStringLiteral("&Edit"));
  ActionCopy = MakeAction(edit_menu, "ActionCopy", QStringLiteral("&Copy rows"));
  ActionCopy->setShortcut(QKeySequence::Copy);
  ActionSelectAll = MakeAction(edit_menu, "ActionSelectAll", QStringLiteral("Select &all"));
  ActionSelectAll->setShortcut(QKeySequence::SelectAll);

  auto* filter_label = new QLabel(QStringLiteral("Filter:"), this);
  Filter = new QLineEdit(this);
  Filter->setObjectName(QStringLiteral("Filter"));
  Filter->setPlaceholderText(QStringLiteral("e.g. phrases >= 5 and volume > 1000"));
  Filter->setClearButtonEnabled(true);
  FilterError = new QLabel(this);
  FilterError->setObjectName(QStringLiteral("FilterError"));
  FilterError->setStyleSheet(QStringLiteral("color: #b00000"));

  model_ = new GroupTableModel(store_, this);
  Table = MakeTable(this, "Table");
  Table->setModel(model_);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Set before sorting is enabled, because enabling it sorts at once by whatever the indicator
  // says; the header's own default order is descending.
  Table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  Table->setSortingEnabled(true);
  // With this policy the actions added to the table form its right-click menu, so no menu handler
  // is needed.
  Table->setContextMenuPolicy(Qt::ActionsContextMenu);
  Table->installEventFilter(this);
  Table->addActions({ActionCopy, ActionSelectAll, ActionExportTable, ActionExportSummary, ActionExportWorkbook,
                     ActionExportNegatives, ActionPreviewNegatives});

  totals_ = new QStandardItemModel(1, 0, this);
  Totals = MakeTable(this, "Totals");
  Totals->setModel(totals_);
  Totals->horizontalHeader()->hide();
  Totals->setSelectionMode(QAbstractItemView::NoSelection);
  Totals->setFocusPolicy(Qt::NoFocus);
  // The strip's bars are hidden but still work: its horizontal bar is driven by the table's.
  Totals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Totals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Totals->setFixedHeight(kRowHeight + 2 * Totals->frameWidth());
  QFont bold = Totals->font();
  bold.setBold(true);
  Totals->setFont(bold);
  // The totals keep under their columns.
  connect(Table->horizontalHeader(), &QHeaderView::sectionResized, Totals,
          [this](int column, int, int width) { Totals->setColumnWidth(column, width); });
  connect(Table->horizontalScrollBar(), &QScrollBar::valueChanged, Totals->horizontalScrollBar(),
          &QScrollBar::setValue);

  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(filter_label);
  filter_row->addWidget(Filter, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(MenuBar);
  layout->addLayout(filter_row);
  layout->addWidget(FilterError);
  layout->addWidget(Table, 1);
  layout->addWidget(Totals);

  connect(Filter, &QLineEdit::textChanged, this, &TGroupTable::ApplyFilter);
  // The selection model is created by setModel(), so this connection has to come after it. Changes
  // made by the code itself are held back by syncing_.
  connect(Table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!syncing_) emit GroupsSelected(SelectedGroups());
  });
  connect(ActionCopy, &QAction::triggered, this, [this] {
    const QString text = SelectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  });
  connect(ActionSelectAll, &QAction::triggered, Table, &QAbstractItemView::selectAll);
  // Returns a copy, so an export has its own list of the filtered groups in their present sort
  // order.
  const auto shown = [this] { return model_->Groups(); };
  connect(ActionExportTable, &QAction::triggered, this, [this, shown] {
    RunHandler([&] {
      const std::vector<int> groups = shown();
      ExportFile(this, inputs_(), QStringLiteral("csv"), "The table", [&](const std::string& path) {
        WriteGroupTable(store_, read_mode_(), sums_.Volumes(), path, &groups, sums_.Columns());
      });
    });
  });
  connect(ActionExportSummary, &QAction::triggered, this, [this, shown] {
    RunHandler([&] {
      const std::vector<int> groups = shown();
      ExportFile(this, inputs_(), QStringLiteral("csv"), "The summary", [&](const std::string& path) {
        WriteGroupSummary(store_, sums_.Volumes(), path, sums_.Columns(), &groups, &sums_.figures);
      });
    });
  });
  connect(ActionExportWorkbook, &QAction::triggered, this, [this, shown] {
    RunHandler([&] {
      const std::vector<int> groups = shown();
      const TReadMode mode = read_mode_();
      WorkbookSheets sheets;
      sheets.summary = sheets.table = true;
      // The sheet of primary phrases is asked for only when there are primary phrases to write.
      sheets.primary = sums_.Primary() != nullptr;
      // Cancel stops the writing between rows; no file is made then.
      ExportFileWithCancel(this, inputs_(), QStringLiteral("xlsx"), "The workbook",
                           [&](const std::string& path, ProgressSink& sink) {
                             WriteWorkbook(store_, mode, sums_.Volumes(), sums_.Columns(), &groups, &sums_.figures,
                                           sheets, path, kSheetRows, [&] { sink.CheckCancel(); });
                           });
    });
  });
  connect(ActionExportNegatives, &QAction::triggered, this, [this] { RunHandler([this] { ExportNegatives(); }); });
  connect(ActionPreviewNegatives, &QAction::triggered, this, [this] { RunHandler([this] { PreviewNegatives(); }); });
  // Puts the window in its empty state, so the totals row reads "No groups" before the first
  // Fill().
  Clear();
}

TGroupTable::~TGroupTable() = default;

// The table view by itself would copy just the current cell. Accepting the ShortcutOverride makes
// Qt deliver the key to the table as a KeyPress instead of firing the shortcut; the KeyPress then
// runs the action once, and returning true keeps the view from handling it too.
bool TGroupTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Table && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    if (event->type() == QEvent::KeyPress) ActionCopy->trigger();
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TGroupTable::ShowTable() {
  show();
  raise();
  activateWindow();
}

// The preview goes first, as its model borrows the store and the metric columns. Showing null then
// drops the pointer into the figures. The filter's text is kept, so the next Fill() applies it
// again.
void TGroupTable::Clear() {
  preview_.reset();
  filtered_.clear();
  syncing_ = true;
  model_->Show(nullptr, {});
  syncing_ = false;
  FilterError->clear();
  ShowTotals();
}

// Takes up new figures under the present filter. Widths are set only when the number of columns
// changes, so widths the user dragged survive a refill of the same shape; after Clear() the count
// was 0, so they are set anew.
void TGroupTable::Fill() {
  const int columns_before = model_->columnCount();
  filtered_.clear();
  ApplyFilter();
  if (model_->columnCount() == columns_before) return;
  // Widths for the columns shown: the group's, and each figure's to its caption.
  Table->setColumnWidth(0, kGroupColumnWidth);
  const QFontMetrics metrics(Table->horizontalHeader()->font());
  for (int c = 1; c < model_->columnCount(); ++c) {
    const int caption = metrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    // A caption 100 pixels wide gives 128, and one of 56 or less gives the minimum of 84. Each
    // change of width reaches the totals row through sectionResized.
    Table->setColumnWidth(c, std::max(84, caption + 28));
  }
}

// Runs at each keystroke, so half-typed filters are normal: the error is shown and the present
// rows stay. Text that is empty or all spaces sets no condition and shows all the groups. Before
// the figures are ready it does nothing.
void TGroupTable::ApplyFilter() {
  if (!sums_.ready) return;
  std::vector<FigureCondition> filter;
  std::string error;
  const std::string text = TextBytes(Filter->text());
  if (!text.empty() && text.find_first_not_of(' ') != std::string::npos &&
      !ParseFilter(text, sums_.figures, &filter, &error)) {
    FilterError->setText(QStringLiteral("Cannot read the filter: ") + ShowBytes(error));
    if (model_->columnCount() > 0) return;  // the rows shown stay
    filter.clear();                         // none shown yet: all of them
  } else {
    FilterError->clear();
  }
  filtered_ = SelectGroups(sums_.figures, filter, -1);
  // Read before Show(), whose reset loses the selection and renumbers the rows. ShowSelected()
  // then selects those groups that are still shown.
  const std::vector<int> selected = SelectedGroups();
  syncing_ = true;
  model_->Show(&sums_.figures, filtered_);
  syncing_ = false;
  ShowSelected(selected);
  ShowTotals();
}

// Sums each figure over the shown groups, so the row follows the filter. It rebuilds the strip
// from nothing at each call.
void TGroupTable::ShowTotals() {
  const GroupFigures* figures = model_->columnCount() > 0 ? &sums_.figures : nullptr;
  const int columns = model_->columnCount();
  // clear() also drops the model's dimensions, so both are set again. At least one column is kept
  // for the "No groups" text.
  totals_->clear();
  totals_->setRowCount(1);
  totals_->setColumnCount(std::max(1, columns));
  const std::vector<int>& groups = model_->Groups();
  totals_->setItem(0, 0, new QStandardItem(figures == nullptr ? QStringLiteral("No groups")
                                                              : QStringLiteral("Total of %1 of %2 groups")
                                                                    .arg(groups.size())
                                                                    .arg(store_.GroupCount())));
  if (figures == nullptr) return;
  const size_t figure_columns = figures->names.size();
  std::vector<int128_t> sums(figure_columns, 0);
  for (size_t c = 0; c < figure_columns; ++c) {
    for (const int g : groups) {
      // A group without the figure adds nothing, whatever its stored value.
      if (figures->has[c][static_cast<size_t>(g - 1)]) sums[c] += figures->values[c][static_cast<size_t>(g - 1)];
    }
  }
  // A ratio's total is the ratio of its metrics' totals, not a sum of ratios.
  const MetricColumns* metric_columns = sums_.Columns();
  const size_t ratios = metric_columns != nullptr ? metric_columns->ratios.size() : 0;
  // Figures end with the metrics and then the ratios. With 7 figures, 3 metrics and 2 ratios, the
  // metrics start at 7 - 2 - 3 = 2 and the ratios are columns 5 and 6; for c = 5 the index is 5 +
  // 2 - 7 = 0.
  const size_t metrics_at = figure_columns - ratios - (metric_columns != nullptr ? metric_columns->metrics.size() : 0);
  for (size_t c = 0; c < figure_columns; ++c) {
    QString text = QString::fromStdString(FixedText(sums[c]));
    if (c + ratios >= figure_columns) {
      const RatioColumn& ratio = metric_columns->ratios[c + ratios - figure_columns];
      int128_t value = 0;
      // Both operands are positions among the metrics, so metrics_at turns them into figure
      // columns. When no ratio can be formed the cell is blank.
      const bool has = RatioMicros(sums[metrics_at + static_cast<size_t>(ratio.a)],
                                   sums[metrics_at + static_cast<size_t>(ratio.b)], &value);
      text = FigureText(value, has);
    }
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals_->setItem(0, static_cast<int>(c) + 1, item);
  }
  // sectionResized tells only of later changes, so the widths the table already has are copied
  // here.
  for (int c = 0; c < columns; ++c) Totals->setColumnWidth(c, Table->columnWidth(c));
}

// Gives the groups in the table's order, from the top down. Several ranges may cover the same row
// in different columns: rows 2-3 and 3 give 2, 3, 3, and the duplicate is removed.
std::vector<int> TGroupTable::SelectedGroups() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : Table->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<int> groups;
  groups.reserve(rows.size());
  for (const int r : rows) groups.push_back(model_->Groups()[static_cast<size_t>(r)]);
  return groups;
}

// Replaces the selection with those of the groups that are shown; an empty list clears it. It sets
// syncing_ and ends by setting it false, so a caller that holds the flag itself must release it
// before the call and not rely on it afterwards.
void TGroupTable::ShowSelected(const std::vector<int>& groups) {
  std::vector<int> rows;
  for (const int g : groups) {
    if (const int r = model_->RowOf(g); r >= 0) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  QItemSelection selection;
  const int last_column = std::max(0, model_->columnCount() - 1);
  for (size_t i = 0; i < rows.size();) {
    // Joins neighbouring rows into one range: rows 2, 3, 4, 8 become 2-4 and 8. One range for each
    // row would make a large selection slow.
    size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
    selection.select(model_->index(rows[i], 0), model_->index(rows[j - 1], last_column));
    i = j;
  }
  syncing_ = true;
  Table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.empty()) {
    const int first = groups.empty() ? rows.front() : std::max(model_->RowOf(groups.front()), 0);
    // NoUpdate moves the current cell without disturbing the selection just made. The table
    // scrolls to the first group given, which need not be the topmost one.
    Table->selectionModel()->setCurrentIndex(model_->index(first, 0), QItemSelectionModel::NoUpdate);
    Table->scrollTo(model_->index(first, 0));
  }
  syncing_ = false;
}

// One line for each selected row, cells parted by tabs and each line ended by a line break,
// without captions. An absent figure still has its tab, so the columns line up when pasted.
QString TGroupTable::SelectedText() const {
  std::vector<int> rows;
  for (const int g : SelectedGroups()) rows.push_back(model_->RowOf(g));
  QString text;
  for (const int r : rows) {
    for (int c = 0; c < model_->columnCount(); ++c) {
      if (c > 0) text += u'\t';
      text += CellForCopy(model_->Text(r, c));
    }
    text += u'\n';
  }
  return text;
}

// Returns false on cancel and then leaves both outputs unset, so callers must not read them. The
// selection is taken once, before the dialog opens, so the count on the button and the groups
// returned agree.
bool TGroupTable::AskNegatives(NegativeMatch* match, std::vector<int>* groups) {
  const std::vector<int> selected = SelectedGroups();
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("NegativesDialog"));
  dialog.setWindowTitle(QStringLiteral("Negative keywords"));
  auto* how = new QGroupBox(QStringLiteral("Match"), &dialog);
  auto* phrase = new QRadioButton(QStringLiteral("Phrase match: \"word\""), how);
  phrase->setObjectName(QStringLiteral("PhraseMatch"));
  auto* exact = new QRadioButton(QStringLiteral("Exact match: [word]"), how);
  exact->setObjectName(QStringLiteral("ExactMatch"));
  phrase->setChecked(true);
  auto* how_layout = new QVBoxLayout(how);
  how_layout->addWidget(phrase);
  how_layout->addWidget(exact);
  // Radio buttons exclude one another within the same parent, so a box for each question keeps the
  // two choices independent.
  auto* which = new QGroupBox(QStringLiteral("Groups"), &dialog);
  auto* chosen = new QRadioButton(QStringLiteral("The %1 selected groups").arg(selected.size()), which);
  chosen->setObjectName(QStringLiteral("SelectedGroups"));
  auto* all = new QRadioButton(QStringLiteral("All %1 shown groups").arg(model_->Groups().size()), which);
  all->setObjectName(QStringLiteral("ShownGroups"));
  // Without a selection this choice is disabled and all the shown groups are preset, so OK cannot
  // return an empty selection.
  chosen->setEnabled(!selected.empty());
  (selected.empty() ? all : chosen)->setChecked(true);
  auto* which_layout = new QVBoxLayout(which);
  which_layout->addWidget(chosen);
  which_layout->addWidget(all);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(how);
  layout->addWidget(which);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  *match = exact->isChecked() ? NegativeMatch::kExact : NegativeMatch::kPhrase;
  *groups = chosen->isChecked() ? selected : model_->Groups();
  return true;
}

void TGroupTable::ExportNegatives() {
  NegativeMatch match;
  std::vector<int> groups;
  if (!AskNegatives(&match, &groups)) return;
  const std::vector<std::string> forms = NegativeForms(store_, groups, sums_.options);
  // One chosen name may stand for several files, depending on the number of negatives. The same
  // function goes to ExportFile and to the writer, so both work with the same list of files.
  const auto paths = [&](const std::string& path) { return NegativeFilePaths(path, forms.size()); };
  ExportFile(
      this, inputs_(), QStringLiteral("txt"), "The negatives",
      [&](const std::string& path) { WriteNegatives(forms, match, paths(path)); }, paths);
}

// Asks, finds what each negative blocks while progress is shown, then puts the result in a window
// of its own, which replaces any earlier preview.
void TGroupTable::PreviewNegatives() {
  NegativeMatch match;
  std::vector<int> groups;
  if (!AskNegatives(&match, &groups)) return;
  std::vector<std::string> forms;
  std::vector<std::vector<int>> blocked;
  RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
    sink.Report(QStringLiteral("Finding the phrases each negative blocks"));
    forms = NegativeForms(store_, groups, sums_.options);
    blocked = BlockedLines(store_, forms, match, sums_.options);
    sink.CheckCancel();
  });
  size_t lines = 0;
  for (const std::vector<int>& b : blocked) lines += b.size();
  preview_.reset();
  // Without a parent it is a separate window, owned by preview_. The model and the widgets are its
  // children and are destroyed with it.
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("NegativesPreview"));
  window->setWindowTitle(QStringLiteral("Negatives preview"));
  window->resize(780, 460);
  // The lists move into the model, so they are counted before this and read through the model
  // afterwards. The read mode is fixed here, so a later save writes the same elements the preview
  // shows, even if the mode has changed since.
  auto* model = new NegativesPreviewModel(store_, read_mode_(), std::move(forms), std::move(blocked), sums_.Columns(),
                                          window.get());
  auto* summary = new QLabel(QStringLiteral("%1 %2 would block %3 %4.")
                                 .arg(model->Forms().size())
                                 .arg(match == NegativeMatch::kExact ? QStringLiteral("exact negatives")
                                                                     : QStringLiteral("phrase negatives"))
                                 .arg(lines)
                                 .arg(lines == 1 ? QStringLiteral("phrase") : QStringLiteral("phrases")),
                             window.get());
  summary->setObjectName(QStringLiteral("PreviewSummary"));
  QTableView* table = MakeTable(window.get(), "PreviewTable");
  table->setModel(model);
  table->setColumnWidth(0, 150);
  table->setColumnWidth(1, 230);
  for (int c = 2; c < model->columnCount(); ++c) table->setColumnWidth(c, 84);
  auto* save = new QPushButton(QStringLiteral("Save as CSV..."), window.get());
  save->setObjectName(QStringLiteral("SavePreview"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(summary, 1);
  bottom->addWidget(save);
  auto* layout = new QVBoxLayout(window.get());
  layout->addWidget(table, 1);
  layout->addLayout(bottom);
  QWidget* const parent = window.get();
  // With the window as its context the connection ends when the window is destroyed, so the
  // captured window and model pointers cannot outlive what they point to.
  connect(save, &QPushButton::clicked, parent, [this, parent, model] {
    RunHandler([&] {
      ExportFile(parent, inputs_(), QStringLiteral("csv"), "The preview", [&](const std::string& path) {
        WriteNegativesPreview(store_, model->Mode(), model->Forms(), model->Blocked(), sums_.Columns(), path);
      });
    });
  });
  preview_ = std::move(window);
  preview_->show();
  preview_->raise();
}

}  // namespace tv
