// The groups window, Form2: the groups of the last Start, the elements of
// the selected group, inserting phrases and saving groups to files. Created
// hidden; Start shows and fills it; closing it only hides it. It knows
// nothing of the main window: the read mode is a function it is given, and
// ShowGroups and EmptyLists are what the main window's signals connect to.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/fileset.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tv {

class ElementListModel;
class GroupListModel;
class ListBoxView;
class TFileDialog;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window (hidden) over the process's one phrase store. Every
  // listing and Save Groups ask `read_mode` for the read mode when they run.
  TForm2(TPhraseStore& store, std::function<TReadMode()> read_mode);

  // The controls, named as in the window's design.
  QLabel* Label1;
  QLabel* Label2;
  ListBoxView* ListBox1;
  ListBoxView* ListBox2;
  QLabel* Label4;
  QLabel* LabelNumb;
  QLabel* Label3;
  QLineEdit* EditInsert;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label5;
  QLabel* Label6;
  TFileDialog* SaveDialog1;

  // Added around the window's own controls: the group list's context menu.
  QAction* ActionCopyNames;  // the selected groups' names, one a line, to the clipboard
  QAction* ActionSelectAll;  // every group (also Ctrl+A)
  QLabel* LabelOptions;  // "Options: ..." while an option is in force
  QAction* ActionExportSelected;  // the selected groups as one CSV table
  QAction* ActionExportAll;       // every group as one CSV table

  // The grouping options in force: their summary follows the window's title
  // ("Tarvolin" alone with the defaults); the volume field goes
  // into the exported tables.
  void SetGrouping(const QString& summary);

  // Where the volumes in force are asked for (the group tooltips and the
  // table export use them).
  void SetVolumes(std::function<LineVolumes()> volumes) { volumes_ = std::move(volumes); }

  // Where the files the groups came from are asked for: no saved group
  // file or table may replace one of them.
  void SetInputs(std::function<FileSet()> inputs) { inputs_ = std::move(inputs); }

  // After a Start: shows the window (or brings it to the front) and fills
  // it by FormShow. A failure is shown in the error box; never throws.
  void ShowGroups();

  // Lists the store's groups in ListBox1, none selected, their number in
  // LabelNumb, and the elements of group 1 in ListBox2; the phrases stored
  // so far are no longer "inserted".
  void FormShow();

  // Empties both lists and sets LabelNumb to "0": for a Start that failed
  // after the store had changed.
  void EmptyLists();

  // A selection change in ListBox1 by the user: lists the topmost selected
  // group with its inserted phrases; with none selected, nothing changes.
  void ListBox1Click();

  // "Insert": stores the text of EditInsert as a phrase and lists the
  // selected group again. Throws Error("Too many phrases...") at the limit.
  void Button1Click();

  // "Save Groups": writes every selected group to its own file in a chosen
  // folder. Cancelling the folder chooser writes nothing and shows nothing.
  void SaveGroups();

  // Selects group g (1..GroupCount()) alone, scrolls to it and lists its
  // elements as a click on it would; shows the window.
  void SelectGroup(int g);

  // Returns the number (from 1) of the topmost selected group, 0 when none.
  int GetSelected() const;

  // The numbers of the selected groups, in list order.
  std::vector<int> SelectedGroups() const;
  // Selects `groups` (1..GroupCount()) alone, scrolls to the first and lists
  // the topmost as a click would; shows the window without raising it.
  void SelectGroups(const std::vector<int>& groups);
  // Each loaded line's primary group (kept by reference), or null: the
  // element list's tooltips name it.
  void ShowPrimary(const BigVector<int32_t>* primary);

 signals:
  // The user changed the selected groups (SelectedGroups()).
  void GroupsSelected(const std::vector<int>& groups);

 private:
  // The read mode as the main window has it now.
  TReadMode ReadMode() const;
  // Shows `groups` in LabelNumb, the label sized to the whole number.
  void ShowCount(int groups);
  TPhraseStore& store_;
  std::function<TReadMode()> read_mode_;
  std::function<FileSet()> inputs_ = [] { return FileSet(); };
  std::function<LineVolumes()> volumes_ = [] { return LineVolumes(); };
  // Asks for a CSV file and writes the groups `groups` (all when empty).
  void ExportTable(const std::vector<int>& groups);
  GroupListModel* groups_;
  ElementListModel* elements_;
};

}  // namespace tv
