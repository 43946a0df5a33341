/*
 * Builds the main window and carries out what its buttons and menu entries ask for. Clicks run
 * their handlers through RunHandler; a handler takes its paths and counts out of the edit fields
 * first and then hands the work to the engine or the list tools under a wait cursor, often with a
 * progress display. Start has two routes, a plain text reader or the import layer, and both emit
 * GroupsLost before the store changes and GroupsReady once the new groups are in. The start_
 * members remember what the last Start read, so that exports can protect those files, and the
 * import_ members let a later Start on the same file skip the import dialog. Accepted options
 * replace grouping_, which the next Start reads.
 */
#include "ui/Unit1.h"

#include <QTimer>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QWidgetAction>

#include <iterator>
#include <optional>

#include "engine/tables.h"
#include "import/records.h"
#include "platform/number.h"
#include "tools/listtools.h"
#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/controls.h"
#include "ui/dropfiles.h"
#include "ui/ImportDialog.h"
#include "ui/OptionsDialog.h"
#include "ui/folderchooser.h"
#include "ui/progress.h"

namespace tv {
namespace {

// Used both for the bar's own geometry and for the window's final height, which must agree or the
// bar is cut off or leaves a gap.
constexpr int kStatusBarHeight = 20;

// Whether a file beginning with `head` looks like a keyword table a tool
// exported: a cell of its first line, split at tabs, semicolons and commas,
// names a phrase column ("Keyword", ...).
bool LooksLikeExport(std::string_view head) {
  // A UTF-8 byte order mark would otherwise stick to the first cell and keep its name from
  // matching. A head shorter than three bytes is no problem: substr gives what there is.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  // Without a line feed, find gives npos and the whole head counts as the first line.
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Takes one cell per round. With "Keyword";Volume the separator is at index 9, the cell is the
  // quoted word, and the name tested is Keyword without its quotes.
  while (true) {
    const size_t end = line.find_first_of("\t;,");
    std::string_view cell = line.substr(0, end);
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    // The size test keeps a lone quote, which is both front and back, from being taken for a pair;
    // size() - 2 would then wrap round.
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    if (KnownPhraseColumn(cell)) return true;
    // Tested after the cell, so that the last cell of the line is looked at too. It must also come
    // before the next line: npos + 1 is 0, which would remove nothing and loop for ever.
    if (end == std::string_view::npos) return false;
    // A separator at the line's end leaves an empty line here; the next round tests one empty
    // cell, finds no separator and ends.
    line.remove_prefix(end + 1);
  }
}

}  // namespace

TForm1::TForm1(TPhraseStore& store) : store_(store) {
  // Loaded in the body, not in the initializer list: settings_fixed_ is declared after grouping_
  // and would not be constructed yet when its address is passed.
  grouping_ = TGroupingSettings::Load(&settings_fixed_);
  grouping_.Apply();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tarvolin"));
  PlaceForm(this, 286, 16, 574, 588);

  // The menu bar sits above the client area, which keeps its size: the
  // window grows by the bar's height, and every control keeps its place in
  // the client area.
  MenuBar = new QMenuBar(this);
  MenuBar->setObjectName(QStringLiteral("MenuBar"));
  QMenu* file_menu = MenuBar->addMenu(QStringLiteral("&File"));
  ActionOpen = MakeAction(file_menu, "ActionOpen", QStringLiteral("&Open phrase file..."));
  ActionOpen->setShortcut(QKeySequence::Open);
  ActionImport = MakeAction(file_menu, "ActionImport", QStringLiteral("&Import keyword table..."));
  file_menu->addSeparator();
  ActionExportTable = MakeAction(file_menu, "ActionExportTable", QStringLiteral("Export groups as &table..."));
  ActionExportSummary = MakeAction(file_menu, "ActionExportSummary", QStringLiteral("Export group &summary..."));
  ActionSaveUnassigned = MakeAction(file_menu, "ActionSaveUnassigned", QStringLiteral("Save phrases in &no group..."));
  // No Start has run yet. GroupsReady enables these three together with the chart and the table,
  // and GroupsLost disables them again.
  for (QAction* a : {ActionExportTable, ActionExportSummary, ActionSaveUnassigned}) a->setEnabled(false);
  file_menu->addSeparator();
  ActionQuit = file_menu->addAction(QStringLiteral("&Quit"));
  ActionQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // not every desktop binds Quit
  QMenu* grouping_menu = MenuBar->addMenu(QStringLiteral("&Grouping"));
  ActionOptions = MakeAction(grouping_menu, "ActionOptions", QStringLiteral("&Options..."));
  // "In force: ..." is information, not a command: a line of plain text in
  // the menu, neither greyed nor checkable.
  auto* in_force = new QWidgetAction(grouping_menu);
  // ShowGroupingInForce fetches this label back through defaultWidget() with a static_cast, so the
  // action's default widget must stay a QLabel.
  auto* in_force_label = new QLabel(grouping_menu);
  in_force_label->setObjectName(QStringLiteral("InForceLabel"));
  in_force_label->setContentsMargins(24, 3, 12, 3);
  in_force->setDefaultWidget(in_force_label);
  ActionInForce = in_force;
  ActionInForce->setObjectName(QStringLiteral("ActionInForce"));
  grouping_menu->addSeparator();
  grouping_menu->addAction(ActionInForce);
  QMenu* view_menu = MenuBar->addMenu(QStringLiteral("&View"));
  ActionChart = MakeAction(view_menu, "ActionChart", QStringLiteral("Group &chart"));
  ActionChart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  ActionChart->setEnabled(false);  // until a Start has made groups
  ActionTable = MakeAction(view_menu, "ActionTable", QStringLiteral("Group &table"));
  ActionTable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  ActionTable->setEnabled(false);
  QMenu* help_menu = MenuBar->addMenu(QStringLiteral("&Help"));
  ActionShortcuts = MakeAction(help_menu, "ActionShortcuts", QStringLiteral("&Keyboard shortcuts"));
  ActionAbout = MakeAction(help_menu, "ActionAbout", QStringLiteral("&About Tarvolin"));
  // These keys belong to the application: they work from each of its
  // windows, not only from this one.
  for (QAction* a : {ActionOpen, ActionChart, ActionTable, ActionQuit}) {
    a->setShortcutContext(Qt::ApplicationShortcut);
  }
  // Asked for after the menus are added, as the hint depends on them. With a hint of 22 and a
  // client height of 588, the client starts at y 22, the status bar at 610, and the window ends up
  // 630 high.
  const int bar = MenuBar->sizeHint().height();
  MenuBar->setGeometry(0, 0, width(), bar);
  QWidget* const client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setGeometry(0, bar, width(), height());
  // The status bar lies below the client area, which it leaves as it is.
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setGeometry(0, bar + height(), width(), kStatusBarHeight);
  // Last of the layout steps: the lines above use width() and height() as the client's size, which
  // they no longer are after this.
  resize(width(), height() + bar + kStatusBarHeight);


  // Positions from here on are relative to the client area, not the window, so the height of the
  // menu bar does not enter into them.
  Label1 = MakeLabel(client, "Label1", QStringLiteral("Path of the phrases:"), 8, 24);
  EditPh = MakeEdit(client, "EditPh", 112, 16, 281, 21);
  Button1 = MakeButton(client, "Button1", QStringLiteral("Browse"), 408, 16, 65, 25);
  Label2 = MakeLabel(client, "Label2", QStringLiteral("No of repeated words:"), 0, 56);
  EditNo = MakeEdit(client, "EditNo", 112, 48, 57, 21);
  Label3 = MakeLabel(client, "Label3", QStringLiteral("Read from:"), 48, 80);
  RadioButtontxt =
      MakeRadioButton(client, "RadioButtontxt", QStringLiteral("Text files"), 120, 80, 65, 17);
  RadioButtonCsv =
      MakeRadioButton(client, "RadioButtonCsv", QStringLiteral("Csv files"), 200, 80, 65, 17);
  // Both buttons have the same parent, so Qt keeps them exclusive: checking one unchecks the
  // other, and ReadMode() needs to ask only one of them.
  RadioButtontxt->setChecked(true);
  Button2 = MakeButton(client, "Button2", QStringLiteral("Save as"), 408, 64, 65, 33);
  Button3 = MakeButton(client, "Button3", QStringLiteral("Start"), 128, 120, 97, 41);
  Button4 = MakeButton(client, "Button4", QStringLiteral("Delete duplicates"), 248, 120, 97, 41);
  Label7 = MakeLabel(client, "Label7", QStringLiteral("Add two files"), 208, 168);
  Label4 = MakeLabel(client, "Label4", QStringLiteral("Choose main list:"), 16, 192);
  EditMain = MakeEdit(client, "EditMain", 112, 192, 281, 21);
  Button5 = MakeButton(client, "Button5", QStringLiteral("Browse"), 416, 192, 73, 25);
  Button7 = MakeButton(client, "Button7", QStringLiteral("Add to list"), 496, 208, 65, 25);
  Label5 = MakeLabel(client, "Label5", QStringLiteral("Choose add list:"), 24, 232);
  EditAdd = MakeEdit(client, "EditAdd", 112, 232, 281, 21);
  Button6 = MakeButton(client, "Button6", QStringLiteral("Browse"), 416, 232, 73, 25);
  Label6 = MakeLabel(client, "Label6", QStringLiteral("Rename main list:"), 16, 272);
  EditSaveMain = MakeEdit(client, "EditSaveMain", 112, 272, 281, 21);
  Button8 = MakeButton(client, "Button8", QStringLiteral("Save to folder"), 416, 272, 73, 25);
  Label8 = MakeLabel(client, "Label8", QStringLiteral("Strip files"), 216, 304);
  Label9 = MakeLabel(client, "Label9", QStringLiteral("Pick file(s):"), 48, 336);
  ListBoxStrip = new QListWidget(client);
  ListBoxStrip->setObjectName(QStringLiteral("ListBoxStrip"));
  ListBoxStrip->setGeometry(112, 336, 281, 129);
  // The selection matters to Button12 alone; stripping and "Save to folder" take the whole list.
  ListBoxStrip->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Lets the view reuse one row's size for the whole list, so the delegate must give the rows
  // equal heights.
  ListBoxStrip->setUniformItemSizes(true);
  ListBoxStrip->setItemDelegate(new LineDelegate(ListBoxStrip));
  ListBoxStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Button9 = MakeButton(client, "Button9", QStringLiteral("Browse"), 416, 336, 73, 25);
  Button10 = MakeButton(client, "Button10", QStringLiteral("Strip file(s)"), 416, 384, 73, 25);
  Button11 = MakeButton(client, "Button11", QStringLiteral("Save to folder"), 416, 432, 73, 25);
  Label10 = MakeLabel(client, "Label10", QStringLiteral("Rename single file: "), 8, 480);
  EditSaveStrip = MakeEdit(client, "EditSaveStrip", 112, 480, 281, 21);
  Button12 = MakeButton(client, "Button12", QStringLiteral("Save as.."), 416, 472, 73, 25);
  Button13 = MakeButton(client, "Button13", QStringLiteral("Clear All"), 208, 512, 97, 33);

  for (QLineEdit* field : {EditPh, EditMain, EditAdd}) AcceptFileDrops(field);
  AcceptFileDrops(ListBoxStrip);

  OpenDialog1 = new TFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  SaveDialog1 = new TFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  // The order differs from the order of creation: Start and "Delete duplicates" come before the
  // repeat count, for example. A new control has to be entered here to get its place.
  QWidget* const tab_order[] = {EditPh, Button1, Button3, Button4, EditNo, RadioButtontxt,
                                RadioButtonCsv, Button2, EditMain, Button5, EditAdd, Button6,
                                Button7, EditSaveMain, Button8, ListBoxStrip, Button9, Button10,
                                Button11, EditSaveStrip, Button12, Button13};
  // Each call puts the second widget right after the first, so the pairs are linked from front to
  // back; i starts at 1 because every step looks back one entry.
  for (size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  // The connection outlives this constructor, so the handler pointer is captured by value.
  // RunHandler stands between Qt and the handler because handlers throw their failures, and an
  // exception must not escape into Qt's event loop.
  const auto on_click = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([&] { (this->*handler)(); }); });
  };
  on_click(Button1, &TForm1::Button1Click);
  on_click(Button2, &TForm1::Button2Click);
  on_click(Button3, &TForm1::Button3Click);
  on_click(Button4, &TForm1::Button4Click);
  on_click(Button5, &TForm1::Button5Click);
  on_click(Button6, &TForm1::Button6Click);
  on_click(Button7, &TForm1::Button7Click);
  on_click(Button8, &TForm1::Button8Click);
  on_click(Button9, &TForm1::Button9Click);
  on_click(Button10, &TForm1::Button10Click);
  on_click(Button11, &TForm1::Button11Click);
  on_click(Button12, &TForm1::Button12Click);
  on_click(Button13, &TForm1::Button13Click);
  connect(ActionOpen, &QAction::triggered, this, [this] { RunHandler([this] { Button1Click(); }); });
  connect(ActionImport, &QAction::triggered, this, [this] { RunHandler([this] { ImportTable(); }); });
  // Goes through close() rather than quitting directly, so the menu and the window's close button
  // both end in closeEvent.
  connect(ActionQuit, &QAction::triggered, this, &QWidget::close);
  connect(ActionOptions, &QAction::triggered, this, [this] { RunHandler([this] { EditOptions(); }); });
  connect(ActionExportTable, &QAction::triggered, this, [this] {
    RunHandler([this] {
      // The volumes are worked out in the callback, from the options in force at that moment.
      // StartInputs() names the files that the export may not replace.
      ExportFile(this, StartInputs(), QStringLiteral("csv"), "The table", [this](const std::string& path) {
        const LineVolumes volumes = Volumes();
        WriteGroupTable(store_, ReadMode(), volumes.IfInForce(), path);
      });
    });
  });
  connect(ActionExportSummary, &QAction::triggered, this, [this] {
    RunHandler([this] {
      ExportFile(this, StartInputs(), QStringLiteral("csv"), "The summary", [this](const std::string& path) {
        const LineVolumes volumes = Volumes();
        WriteGroupSummary(store_, volumes.IfInForce(), path);
      });
    });
  });
  connect(ActionSaveUnassigned, &QAction::triggered, this, [this] {
    RunHandler([this] {
      ExportFile(this, StartInputs(), QStringLiteral("txt"), "The list of phrases in no group",
               [this](const std::string& path) { WriteUnassigned(store_, ReadMode(), path); });
    });
  });
  connect(ActionShortcuts, &QAction::triggered, this, [] {
    ShowMessage(QStringLiteral(
        "Ctrl+O\tOpen phrase file\n"
        "Ctrl+G\tGroup chart (after a Start)\n"
        "Ctrl+T\tGroup table (after a Start)\n"
        "Ctrl+Q\tQuit\n"
        "Tab\tNext field or button\n\n"
        "In the groups window:\n"
        "Ctrl+A\tSelect all groups\n"
        "Ctrl+C\tCopy the selected group names\n"
        "Letters\tGo to the first group that starts with them"));
  });
  connect(ActionAbout, &QAction::triggered, this, [] {
    ShowMessage(QStringLiteral(
                    "Tarvolin %1\n\n"
                    "Groups keyword lists by the words they share, and works on list files.\n\n"
                    "Licence: proprietary, all rights reserved.\n"
                    "Built with Qt %2 (Widgets, Charts, Svg).")
                    .arg(QStringLiteral(TARVOLIN_VERSION), QString::fromLatin1(qVersion())));
  });
  connect(ActionChart, &QAction::triggered, this, &TForm1::ChartRequested);
  connect(ActionTable, &QAction::triggered, this, &TForm1::TableRequested);
  // These five follow the groups in the store. A Start that throws has already emitted GroupsLost
  // but does not reach GroupsReady, so they stay disabled after it.
  for (QAction* a : {ActionChart, ActionTable, ActionExportTable, ActionExportSummary, ActionSaveUnassigned}) {
    connect(this, &TForm1::GroupsReady, a, [a] { a->setEnabled(true); });
    connect(this, &TForm1::GroupsLost, a, [a] { a->setEnabled(false); });
  }
  ShowGroupingInForce();
  if (!settings_fixed_.isEmpty()) {
    grouping_.Save();  // said once: the next run loads the defaults
    // The zero timer fires from the event loop, so the message box opens after the constructor has
    // returned and not in the middle of building the window.
    QTimer::singleShot(0, this, [this] { ShowMessage(settings_fixed_); });
  }
}

QString TForm1::Browse() { return OpenDialog1->Execute() ? OpenDialog1->FileName() : QString(); }

void TForm1::Button1Click() {
  const QString path = Browse();
  // A cancelled dialog gives an empty path, and the field then keeps what it had. The other Browse
  // handlers treat it the same way.
  if (!path.isEmpty()) EditPh->setText(path);
}

void TForm1::Button5Click() {
  const QString path = Browse();
  if (!path.isEmpty()) EditMain->setText(path);
}

void TForm1::Button6Click() {
  const QString path = Browse();
  if (!path.isEmpty()) EditAdd->setText(path);
}

void TForm1::Button9Click() {
  const QString path = Browse();
  // Adds an entry to the list, where the other Browse buttons replace their field's text.
  if (!path.isEmpty()) ListBoxStrip->addItem(path);
}

void TForm1::Button2Click() {
  SaveDialog1->SetDefaultExt(SaveDialog1->FilterIndex() == 1 ? QStringLiteral("txt")
                                                             : QStringLiteral("csv"));
  if (!SaveDialog1->Execute()) return;
  {
    // The inner block ends the wait cursor before the message box opens. The field texts are
    // copied into strings first, so the work itself touches no control.
    WaitCursor wait;
    const std::string source = PathBytes(EditPh->text());
    const std::string target = PathBytes(SaveDialog1->FileName());
    RunBusy(QStringLiteral("Copying"), [&] { CopyFileAs(source, target); });
  }
  ShowMessage(QStringLiteral("File saved"));
}

TReadMode TForm1::ReadMode() const {
  return RadioButtonCsv->isChecked() ? TReadMode::rmCsv : TReadMode::rmText;
}

void TForm1::Button3Click() {
  StatusBar->clearMessage();
  const std::string phrase_path = PathBytes(EditPh->text());
  // A file imported before is read again with the same settings, without the dialog. The paths are
  // compared byte for byte, so another spelling of the same file does not match. The emptiness
  // test keeps a blank field from matching when nothing has been imported yet.
  if (!import_path_.empty() && phrase_path == import_path_) {
    StartImported(import_path_, import_settings_, import_volume_);
    return;
  }
  // Held in an optional so that it can be dropped early, before the import dialog opens.
  std::optional<WaitCursor> wait(std::in_place);
  const std::string count = TextBytes(EditNo->text());
  const TReadMode mode = ReadMode();
  // Everything down to the opening of the reader may throw while the old groups are still intact,
  // which is why GroupsLost is emitted only after these steps.
  const GroupingOptions options = grouping_.ForStart();  // reads the stop words
  const std::string head = ReadFileHead(phrase_path);  // a file that cannot be opened changes nothing
  if (NeedsImport(head)) {
    // UTF-16, UTF-32 or a workbook: read only through the import dialog.
    wait.reset();
    ImportFile(phrase_path);
    return;
  }
  TextReader phrases(phrase_path);
  // The store changes from here on, while the windows repaint: none may go
  // on reading its groups, also when Start fails or is cancelled.
  emit GroupsLost();
  // Recorded before Start runs, so StartInputs() and StartMin() describe this attempt even if it
  // fails.
  start_phrases_ = phrase_path;
  start_stop_words_ = PathBytes(grouping_.stop_words_file);
  start_count_ = count;
  start_options_ = options;
  // Cancel stops Start between its stages; the store is then left as a
  // failed Start leaves it.
  RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
    Start(store_, phrases, mode, count, nullptr, StageReporter(sink), options);
  });
  emit GroupsReady();
  // Only a hint: the file has been read as plain lines and grouped by now, and the user may import
  // it instead.
  if (LooksLikeExport(head)) {
    StatusBar->showMessage(QStringLiteral("Looks like an exported keyword table: "
                                          "File > Import keyword table... reads its columns."));
  }
}

void TForm1::ImportTable() {
  // Made for each use, as the other dialogs: a kept dialog would keep its
  // name field's completion list on the screen too.
  QFileDialog dialog(this, QStringLiteral("Open keyword table"));
  dialog.setObjectName(QStringLiteral("ImportFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Keyword tables (*.csv *.tsv *.txt *.xlsx)"),
                         QStringLiteral("All files (*)")});
  // The second test guards first(), which must not be called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ImportFile(PathBytes(dialog.selectedFiles().first()));
}

void TForm1::ImportFile(const std::string& path) {
  TImportDialog dialog(this, path);
  // Cancelling leaves the phrase field, the store and the last import as they were.
  if (dialog.exec() != QDialog::Accepted) return;
  // The field must give the same bytes back through PathBytes, or the next Start will not
  // recognise the file as the imported one.
  EditPh->setText(QFile::decodeName(QByteArray::fromStdString(path)));
  StartImported(path, dialog.Settings(), dialog.VolumeColumn());
}

void TForm1::StartImported(const std::string& path, const ImportSettings& settings,
                           const std::string& volume_column) {
  WaitCursor wait;
  const std::string count = TextBytes(EditNo->text());
  const TReadMode mode = ReadMode();
  GroupingOptions options = grouping_.ForStart();
  // Set on this copy only, so the file's volume column does not get into grouping_ and from there
  // into the saved options.
  options.volume_column = volume_column;
  emit GroupsLost();
  start_phrases_ = path;
  start_stop_words_ = PathBytes(grouping_.stop_words_file);
  start_count_ = count;
  start_options_ = options;
  // When Button3Click repeats an import, the parameters are references to these very members, and
  // the assignments copy each to itself. Clearing a member first would empty the argument too.
  // They are set before Start, so a retry after a failed or cancelled run skips the dialog as
  // well.
  import_path_ = path;
  import_settings_ = settings;
  import_volume_ = volume_column;
  RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
    // The settings are passed by address, and Start uses this pointer to read the path through the
    // import layer; no TextReader is opened here.
    Start(store_, path, mode, count, nullptr, StageReporter(sink), options, &settings);
  });
  emit GroupsReady();
}

void TForm1::EditOptions() {
  // The metrics are chosen among the imported file's columns, the phrases' left out.
  std::vector<std::string> header;
  if (const ImportReport* imported = store_.Imported()) {
    header = imported->header;
    const size_t phrases = static_cast<size_t>(imported->phrase_column);
    // phrase_column counts from 1: for 2, header[1] is blanked. Blanking instead of erasing keeps
    // the later columns at their positions. Zero fails the first test, and a negative number
    // becomes huge in the cast and fails the second.
    if (phrases >= 1 && phrases <= header.size()) header[phrases - 1].clear();
  }
  TOptionsDialog dialog(this, grouping_, header);
  if (dialog.exec() != QDialog::Accepted) return;
  grouping_ = dialog.Settings();
  grouping_.Save();
  grouping_.Apply();
  ShowGroupingInForce();
  // Emitted last, because receivers read the new options through Grouping(). The groups in the
  // store stay as they are until the next Start.
  emit OptionsChanged();
}

void TForm1::ShowGroupingInForce() {
  ActionInForce->setVisible(!grouping_.IsDefault());
  ActionInForce->setText(QStringLiteral("In force: ") + grouping_.Summary());
  // A QWidgetAction shows its widget in the menu, not its own text, so the label has to be given
  // the text as well.
  static_cast<QLabel*>(static_cast<QWidgetAction*>(ActionInForce)->defaultWidget())->setText(ActionInForce->text());
}

LineVolumes TForm1::Volumes(TReadMode mode) const {
  // A copy, so that adding the import's volume column leaves grouping_ unchanged.
  GroupingOptions options = grouping_.options;
  options.volume_column = import_volume_;  // read only when the store holds an imported file
  return VolumesInForce(store_, options, mode);
}

// Uses the text as it was at the last Start, whatever the field says now; a blank count means 0.
int64_t TForm1::StartMin() const { return start_count_.empty() ? 0 : TextToInt(start_count_); }

// Before the first Start both paths are empty and the set is too; the stop-word file is also left
// out when none was in use.
FileSet TForm1::StartInputs() const {
  FileSet inputs;
  if (!start_phrases_.empty()) inputs.AddInput(start_phrases_, "the phrase file");
  if (!start_stop_words_.empty()) inputs.AddInput(start_stop_words_, "the stop-word file");
  return inputs;
}

void TForm1::Button4Click() { RemoveDuplicates(PathBytes(EditPh->text())); }

void TForm1::RemoveDuplicates(const std::string& path) {
  int64_t dropped;
  {
    WaitCursor wait;
    // The tv:: is needed: inside the class the plain name means this member, which returns
    // nothing, and not the list tool that returns the count. RunBusy must have run the lambda
    // before dropped is read below.
    RunBusy(QStringLiteral("Removing duplicates"), [&] { dropped = tv::RemoveDuplicates(path); });
  }
  ShowMessage(QString::number(dropped) + QStringLiteral(" duplicates removed"));
}

void TForm1::Button7Click() {
  {
    WaitCursor wait;
    const std::string main_list = PathBytes(EditMain->text());
    const std::string add_list = PathBytes(EditAdd->text());
    RunBusy(QStringLiteral("Adding to the main list"), [&] { AppendList(main_list, add_list); });
  }
  ShowMessage(QStringLiteral("File added"));
}

void TForm1::Button8Click() {
  const std::string folder = BrowseDialog(QStringLiteral("Select a folder"), 1);
  if (folder.empty()) return;  // cancelled: nothing is written
  std::string target;
  {
    WaitCursor wait;
    const std::string source = PathBytes(EditMain->text());
    const std::string name = PathBytes(EditSaveMain->text());
    RunBusy(QStringLiteral("Copying"), [&] { target = CopyToFolder(source, folder, name); });
  }
  // The main list field now names the copy, so a following "Add to list" extends the copy and
  // leaves the original alone.
  EditMain->setText(QFile::decodeName(QByteArray::fromStdString(target)));
  ShowMessage(QStringLiteral("File saved"));
}

std::vector<std::string> TForm1::StripFiles(bool selected_only) const {
  std::vector<std::string> files;
  for (int r = 0; r < ListBoxStrip->count(); ++r) {
    const QListWidgetItem* item = ListBoxStrip->item(r);
    // With entries a, b and c and only b selected, true gives b alone and false gives all three.
    if (!selected_only || item->isSelected()) files.push_back(PathBytes(item->text()));
  }
  return files;
}

void TForm1::Button10Click() {
  {
    WaitCursor wait;
    const std::vector<std::string> files = StripFiles(false);
    // Cancel stops between files: those stripped so far stay stripped.
    RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
      for (size_t i = 0; i < files.size(); ++i) {
        // Reported before the file is touched, so a cancel at this point leaves files[i] and those
        // after it unchanged.
        ReportFile(sink, QStringLiteral("Stripping"), i, files.size());
        StripFirstColumn(files[i]);
      }
    });
  }
  ShowMessage(QStringLiteral("File(s) stripped"));
}

void TForm1::Button11Click() {
  const std::string folder = BrowseDialog(QStringLiteral("Select a folder"), 1);
  if (folder.empty()) return;  // cancelled: nothing is written
  {
    WaitCursor wait;
    const std::vector<std::string> files = StripFiles(false);
    RunWithProgress(ApplicationTitle(), true, [&](ProgressSink& sink) {
      // CopyFilesToFolder does the loop here and calls back with a file's index, which moves the
      // progress display on.
      CopyFilesToFolder(files, folder,
                        [&](size_t i) { ReportFile(sink, QStringLiteral("Copying"), i, files.size()); });
    });
  }
  ShowMessage(QStringLiteral("File(s) saved"));
}

void TForm1::Button12Click() {
  const std::string folder = BrowseDialog(QStringLiteral("Select a folder"), 1);
  if (folder.empty()) return;  // cancelled: nothing is written
  WaitCursor wait;
  // Takes the selected entries only. The message is shown from the callback, when CopyFilesAs
  // calls it, not after the call has returned.
  CopyFilesAs(StripFiles(true), folder, PathBytes(EditSaveStrip->text()),
              [] { ShowMessage(QStringLiteral("File saved")); });
}

void TForm1::Button13Click() {
  // Clears the input controls only. The groups, the read mode and the remembered import stay, so
  // exports still work, and entering the imported file's path again still reads it with its import
  // settings.
  EditPh->clear();
  EditNo->clear();
  EditMain->clear();
  EditAdd->clear();
  EditSaveMain->clear();
  ListBoxStrip->clear();
  EditSaveStrip->clear();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Quits explicitly: Qt by itself ends the program only when its last window closes, and a groups
  // window may still be open.
  FormClose();
  event->accept();
}

void TForm1::FormClose() { QApplication::quit(); }

}  // namespace tv
