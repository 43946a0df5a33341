/*
 * Turns the user's selection in the group list into group numbers and uses them to list elements,
 * save group files and export tables. List rows count from 0 and groups from 1, so row r stands
 * for group r + 1 in both directions. The phrase store is shared by reference and the read mode is
 * asked for anew at each listing or write, so nothing here caches either. FormShow refills the
 * lists after the store's groups change, and EmptyLists clears them. The button, list and export
 * handlers run inside RunHandler, which turns an exception into an error box.
 */
#include "ui/Unit2.h"

#include <QAction>
#include <QFileDialog>
#include <QClipboard>
#include <QGuiApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "engine/groupfiles.h"
#include "engine/tables.h"
#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/controls.h"
#include "ui/folderchooser.h"
#include "ui/listmodels.h"
#include "ui/progress.h"

namespace tv {

// Keeps a reference to `store`, which must outlive the window. `read_mode` must hold a callable,
// because ReadMode calls it without a check.
TForm2::TForm2(TPhraseStore& store, std::function<TReadMode()> read_mode)
    : store_(store), read_mode_(std::move(read_mode)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Tarvolin"));
  // The size includes the window frame: PlaceForm takes off 8 and 34, leaving a client area of 510
  // by 339. The control positions below count within that area, where ListBox2 ends at 200 + 305 =
  // 505.
  PlaceForm(this, 300, 225, 518, 373);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Groups:"), 16, 8);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Elements"), 200, 8);
  groups_ = new GroupListModel(store_, this);
  elements_ = new ElementListModel(this);
  ListBox1 = new ListBoxView(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(16, 24, 161, 225);
  ListBox1->setModel(groups_);
  // Several groups can be selected at once, so the handlers ask GetSelected for the topmost or
  // SelectedGroups for all of them.
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox2 = new ListBoxView(this);
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  ListBox2->setGeometry(200, 24, 305, 225);
  ListBox2->setModel(elements_);
  ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
  Label4 = MakeLabel(this, "Label4", QStringLiteral("No of groups:"), 16, 256);
  LabelNumb = MakeLabel(this, "LabelNumb", QStringLiteral("0"), 88, 256);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Phrase:"), 200, 288);
  EditInsert = MakeEdit(this, "EditInsert", 240, 280, 209, 21);
  Button1 = MakeButton(this, "Button1", QStringLiteral("Insert"), 456, 280, 49, 33);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Save Groups"), 16, 280, 81, 33);
  // The button's hint; hints are not shown in this window.
  Button2->setAccessibleDescription(QStringLiteral("Select groups before saving"));
  Label5 = MakeLabel(this, "Label5", QStringLiteral("Hint:"), 16, 320);
  Label6 = MakeLabel(this, "Label6", QStringLiteral("Select groups before saving"), 48, 320);
  SaveDialog1 = new TFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);
  // Added: the grouping options in force, in the free space under the
  // element list; hidden with the defaults.
  // Two lines wrapped at words in the element list's width fit there, so
  // that every option in force can be read; the title holds them too.
  LabelOptions = MakeLabel(this, "LabelOptions", QString(), 200, 251);
  LabelOptions->setWordWrap(true);
  LabelOptions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // MakeLabel sized the label to an empty caption, so it needs a fixed box. Rows 251 to 278 lie
  // between the end of ListBox2 at 249 and the top of EditInsert at 280.
  LabelOptions->setGeometry(200, 251, 305, 28);
  LabelOptions->hide();

  setTabOrder(ListBox1, ListBox2);
  setTabOrder(ListBox2, EditInsert);
  setTabOrder(EditInsert, Button1);
  setTabOrder(Button1, Button2);

  // The group list's context menu.
  ListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
  ActionCopyNames = new QAction(QStringLiteral("Copy group names"), ListBox1);
  ActionCopyNames->setObjectName(QStringLiteral("ActionCopyNames"));
  ActionCopyNames->setShortcut(QKeySequence::Copy);
  // The shortcut acts only while ListBox1 has the focus, so Ctrl+C in EditInsert still copies the
  // text typed there.
  ActionCopyNames->setShortcutContext(Qt::WidgetShortcut);
  ActionSelectAll = new QAction(QStringLiteral("Select all"), ListBox1);
  ActionSelectAll->setObjectName(QStringLiteral("ActionSelectAll"));
  ActionSelectAll->setShortcut(QKeySequence::SelectAll);
  ActionSelectAll->setShortcutContext(Qt::WidgetShortcut);
  ActionExportSelected = new QAction(QStringLiteral("Export selected groups as table..."), ListBox1);
  ActionExportSelected->setObjectName(QStringLiteral("ActionExportSelected"));
  ActionExportAll = new QAction(QStringLiteral("Export all groups as table..."), ListBox1);
  ActionExportAll->setObjectName(QStringLiteral("ActionExportAll"));
  ListBox1->addAction(ActionCopyNames);
  ListBox1->addAction(ActionSelectAll);
  ListBox1->addAction(ActionExportSelected);
  ListBox1->addAction(ActionExportAll);
  connect(ActionExportSelected, &QAction::triggered, this, [this] {
    RunHandler([this] {
      const std::vector<int> groups = SelectedGroups();
      // ExportTable takes an empty list to mean every group, so an empty selection has to stop
      // here.
      if (!groups.empty()) ExportTable(groups);
    });
  });
  connect(ActionExportAll, &QAction::triggered, this, [this] { RunHandler([this] { ExportTable({}); }); });
  connect(ActionCopyNames, &QAction::triggered, this, [this] {
    QStringList names;
    for (const int g : SelectedGroups()) names << ShowBytes(store_.GroupName(g));
    // Each name ends with a newline, the last one too: names a and b give "a\nb\n". With nothing
    // selected the clipboard keeps what it had.
    if (!names.isEmpty()) QGuiApplication::clipboard()->setText(names.join(u'\n') + u'\n');
  });
  connect(ActionSelectAll, &QAction::triggered, ListBox1, &QAbstractItemView::selectAll);

  connect(ListBox1, &ListBoxView::Click, this, [this] {
    RunHandler([this] { ListBox1Click(); });
    // Sent after the listing, and also when the listing failed, since RunHandler has caught the
    // exception by then. The list is empty when the user has cleared the selection.
    emit GroupsSelected(SelectedGroups());
  });
  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { SaveGroups(); }); });
}

TReadMode TForm2::ReadMode() const { return read_mode_(); }

void TForm2::ShowGroups() {
  show();
  raise();
  activateWindow();
  // The window is already up when the lists are filled, so a failure shows its error box over an
  // open window.
  RunHandler([this] { FormShow(); });
}

void TForm2::FormShow() {
  // Cleared before the refill, so that no elements of an earlier grouping stay beside the new
  // groups if a later step throws.
  elements_->Clear();
  groups_->Fill(volumes_());
  ShowCount(store_.GroupCount());
  // Group 1 exists only when the count is at least 1; without groups ListBox2 stays empty.
  if (store_.GroupCount() >= 1) elements_->Show(ListGroupElements(store_, 1, ReadMode(), false));
}

void TForm2::EmptyLists() {
  elements_->Clear();
  groups_->Clear();
  ShowCount(0);
}

void TForm2::ShowCount(int groups) {
  LabelNumb->setText(QString::number(groups));
  // The label was sized to its first caption, "0", and would cut off a longer number such as 1250.
  LabelNumb->adjustSize();
}

// The selection's ranges come in no promised order, so each range's top is compared. Ranges at
// rows 7-9 and 2-3 give row 2, thus group 3; with no range, -1 + 1 gives 0.
int TForm2::GetSelected() const {
  int top = -1;
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    if (top < 0 || range.top() < top) top = range.top();
  }
  return top + 1;
}

std::vector<int> TForm2::SelectedGroups() const {
  std::vector<int> groups;
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) groups.push_back(r + 1);
  }
  // Ranges follow the order of selection: rows 4-5 and then row 1 give 5, 6, 2, sorted here to 2,
  // 5, 6. The next step drops repeats, which works only on sorted numbers.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups;
}

void TForm2::SetGrouping(const QString& summary) {
  LabelOptions->setText(QStringLiteral("Options: ") + summary);
  // The tooltip holds the full text, for a summary too long for the label's two lines.
  LabelOptions->setToolTip(LabelOptions->text());
  LabelOptions->setVisible(!summary.isEmpty());
  setWindowTitle(summary.isEmpty() ? QStringLiteral("Tarvolin")
                                   : QStringLiteral("Tarvolin - ") + summary);
}

// The input files are asked for before the dialog opens, the volumes and read mode only once a
// path is chosen. An empty `groups` is passed on as null, which stands for all groups.
void TForm2::ExportTable(const std::vector<int>& groups) {
  ExportFile(this, inputs_(), QStringLiteral("csv"), "The table", [&](const std::string& path) {
    const LineVolumes volumes = volumes_();
    WriteGroupTable(store_, ReadMode(), volumes.IfInForce(), path, groups.empty() ? nullptr : &groups);
  });
}

void TForm2::SelectGroup(int g) {
  if (g < 1 || g > groups_->rowCount()) return;
  show();
  raise();
  const QModelIndex index = groups_->index(g - 1, 0);
  ListBox1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  // Moves the keyboard position to the group without touching the selection made just above.
  ListBox1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  ListBox1->scrollTo(index);
  ListBox1Click();
}

void TForm2::SelectGroups(const std::vector<int>& groups) {
  QItemSelection selection;
  for (const int g : groups) {
    // Numbers outside the list are skipped: with 10 groups, {0, 3, 12} selects group 3 alone.
    if (g >= 1 && g <= groups_->rowCount()) selection.select(groups_->index(g - 1, 0), groups_->index(g - 1, 0));
  }
  if (!isVisible()) show();
  ListBox1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // With nothing valid to select, the old selection is already cleared, but ListBox2 keeps its
  // elements.
  if (selection.isEmpty()) return;
  // This is the first valid group in the order given, while ListBox1Click lists the topmost: {7,
  // 3} scrolls to 7 and lists 3.
  const QModelIndex first = selection.first().topLeft();
  ListBox1->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  ListBox1->scrollTo(first);
  RunHandler([this] { ListBox1Click(); });
}

void TForm2::ShowPrimary(const BigVector<int32_t>* primary) { elements_->SetPrimary(&store_, primary); }

void TForm2::ListBox1Click() {
  const int g = GetSelected();
  if (g != 0) elements_->Show(ListGroupElements(store_, g, ReadMode(), true));
}

void TForm2::Button1Click() {
  const int g = GetSelected();
  // If this throws, the lines below don't run, so the element list and the typed text stay for
  // another try.
  InsertPhrase(store_, TextBytes(EditInsert->text()));
  elements_->Clear();
  if (g != 0) elements_->Show(ListGroupElements(store_, g, ReadMode(), true));
  EditInsert->clear();
  EditInsert->setFocus();
}

void TForm2::SaveGroups() {
  const std::string folder = BrowseDialog(QStringLiteral("Select a folder"), 1);
  if (folder.empty()) return;  // cancelled: nothing is written
  {
    WaitCursor wait;
    // Groups and mode are read once, before the paths are made, so that paths[i] belongs to
    // groups[i] through the whole loop.
    const std::vector<int> groups = SelectedGroups();
    const TReadMode mode = ReadMode();
    // Groups whose names make one file name get distinct ones; none may
    // replace a file the groups came from.
    const std::vector<std::string> paths = GroupFilePaths(store_, groups, mode, folder);
    FileSet files = inputs_();
    // Every path is entered before the first write, so a refused one ends the save with no group
    // file written.
    for (const std::string& path : paths) files.AddOutput(path, "A group file");
    // Cancel stops between files: those written so far stay.
    RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
      // An exception or a cancel inside the loop leaves SaveGroups at once and skips the closing
      // message; RunHandler deals with it.
      for (size_t i = 0; i < groups.size(); ++i) {
        ReportFile(sink, QStringLiteral("Writing"), i, groups.size());
        WriteGroupFileAt(store_, groups[i], mode, paths[i]);
      }
    });
  }
  ShowMessage(QStringLiteral("File(s) saved"));
}

}  // namespace tv
