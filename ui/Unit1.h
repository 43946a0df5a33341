// The main window, Form1: the phrase file, the minimum repeat count, the read
// mode, Start, and the buttons of the list-file tools. Closing it ends the
// program. It knows nothing of the groups window: it says what Start did by
// its signals and gives its read mode through ReadMode().
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/fileset.h"
#include "ui/groupingsettings.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenuBar;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace tv {

class ProgressSink;
class TFileDialog;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window over the process's one phrase store.
  explicit TForm1(TPhraseStore& store);

  // The controls, named as in the window's design.
  QLabel* Label1;
  QLineEdit* EditPh;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* EditNo;
  QLabel* Label3;
  QRadioButton* RadioButtontxt;
  QRadioButton* RadioButtonCsv;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QLabel* Label7;
  QLabel* Label4;
  QLineEdit* EditMain;
  QPushButton* Button5;
  QPushButton* Button7;
  QLabel* Label5;
  QLineEdit* EditAdd;
  QPushButton* Button6;
  QLabel* Label6;
  QLineEdit* EditSaveMain;
  QPushButton* Button8;
  QLabel* Label8;
  QLabel* Label9;
  QListWidget* ListBoxStrip;
  QPushButton* Button9;
  QPushButton* Button10;
  QPushButton* Button11;
  QLabel* Label10;
  QLineEdit* EditSaveStrip;
  QPushButton* Button12;
  QPushButton* Button13;
  TFileDialog* OpenDialog1;
  TFileDialog* SaveDialog1;

  // Added around the window's own controls: the menu bar above them, the
  // status bar below them, and file drops on EditPh, EditMain, EditAdd (the
  // field takes the file) and ListBoxStrip (the files are added).
  QMenuBar* MenuBar;
  QAction* ActionOpen;       // File > Open phrase file...: as the first Browse
  QAction* ActionImport;     // File > Import keyword table...: the import dialog, then Start
  QAction* ActionExportTable;     // File > Export groups as table... (after a Start)
  QAction* ActionExportSummary;   // File > Export group summary...
  QAction* ActionSaveUnassigned;  // File > Save phrases in no group...
  QAction* ActionOptions;    // Grouping > Options...
  QAction* ActionInForce;    // Grouping: "In force: ...", shown when an option is set
  QAction* ActionQuit;       // File > Quit: closes the window, ending the program
  QAction* ActionChart;      // View > Group chart: enabled while groups are shown
  QAction* ActionTable;      // View > Group table: enabled while groups are shown
  QAction* ActionShortcuts;  // Help > Keyboard shortcuts
  QAction* ActionAbout;      // Help > About Tarvolin: version, licence, libraries
  // Below the client area: what the user should know after a Start (a
  // phrase file that looks like an exported keyword table).
  QStatusBar* StatusBar;

  // The read mode the radio buttons select: rmCsv when "Csv files" is
  // checked, else rmText. Start reads the phrase file in it.
  TReadMode ReadMode() const;

  // The handlers. Each throws the failure that ends it; the connections run
  // them through RunHandler, which shows the error box.
  void Button1Click();   // "Browse": the phrase file
  void Button2Click();   // "Save as": copies the phrase file
  void Button3Click();   // "Start": emits GroupsLost, then GroupsReady; a file
                         // that must be imported opens the import dialog
  void Button4Click();   // "Delete duplicates"
  void Button5Click();   // "Browse": the main list
  void Button6Click();   // "Browse": the add list
  void Button7Click();   // "Add to list"
  void Button8Click();   // "Save to folder": the main list
  void Button9Click();   // "Browse": one more file for the strip list
  void Button10Click();  // "Strip file(s)"
  void Button11Click();  // "Save to folder": every file of the strip list
  void Button12Click();  // "Save as..": the selected files under one name
  void Button13Click();  // "Clear All"

  // The files the groups in the store came from (the phrase file and the
  // stop-word file of the last Start), as inputs no export may replace.
  FileSet StartInputs() const;

  // The minimum repeat count of the last Start (the peel's floor), and the
  // grouping options it used.
  int64_t StartMin() const;
  const GroupingOptions& StartOptions() const { return start_options_; }

  // The grouping options, used by the next Start.
  const TGroupingSettings& Grouping() const { return grouping_; }
  // Grouping > Options...: the dialog; accepted options are saved and
  // OptionsChanged() is emitted.
  void EditOptions();

  // File > Import keyword table...: asks for a file, then ImportFile.
  void ImportTable();
  // The import dialog on the file at `path`; accepted, the phrase field
  // takes the file and Start reads it as the dialog says. The next Start on
  // that file reads it the same way.
  void ImportFile(const std::string& path);

  // The line volumes in force for the store: of the options' volume field
  // (read mode Csv), of the volume column of an imported file, or none.
  LineVolumes Volumes() const { return Volumes(ReadMode()); }
  // The same for read mode `mode` (for work off the windows' thread, which
  // may not ask the radio buttons).
  LineVolumes Volumes(TReadMode mode) const;

  // Rewrites the list file at `path` sorted, without duplicates, and reports
  // how many lines were dropped.
  void RemoveDuplicates(const std::string& path);

 signals:
  // Start has put new groups in the store (possibly none).
  void GroupsReady();
  // Start is about to change the store: the groups it held are gone. Emitted
  // once the phrase file is open, before the work (and any error box).
  void GroupsLost();
  // The user asked for the group chart.
  void ChartRequested();
  // The user asked for the group table.
  void TableRequested();
  // The grouping options changed (Grouping()).
  void OptionsChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  // Runs OpenDialog1; returns the chosen path, or "" on cancel.
  QString Browse();
  // The paths of the strip list's entries, all or the selected ones, in list
  // order.
  std::vector<std::string> StripFiles(bool selected_only) const;

  // Shows the options in force in the Grouping menu.
  void ShowGroupingInForce();
  // Start on the file at `path` read through the import layer as
  // `settings` say, `volume_column` naming its volumes ("" for none).
  void StartImported(const std::string& path, const ImportSettings& settings,
                     const std::string& volume_column);

  TPhraseStore& store_;
  TGroupingSettings grouping_;
  std::string start_phrases_, start_stop_words_;  // read by the last Start
  std::string start_count_;                       // its minimum repeat count, as typed
  GroupingOptions start_options_;
  // The last import: the file, how it was read and its volume column.
  std::string import_path_;
  ImportSettings import_settings_;
  std::string import_volume_;
  QString settings_fixed_;  // what loading the saved options had to set back, "" for nothing
};

}  // namespace tv
