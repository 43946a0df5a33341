// Building blocks of the two windows: controls placed at fixed positions,
// the list line height, and the file dialog that remembers its last
// confirmed use.
#pragma once

#include <QFileDialog>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

#include "platform/fileset.h"

class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tv {

class ProgressSink;

// Places a window: its outer top-left corner at (left, top), and a client
// area of the given outer size less the frame of a standard window.
void PlaceForm(QWidget* form, int left, int top, int width, int height);

// Controls named `name` (also their objectName) on `parent`. A label sizes
// itself to its caption; the others take the given size.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height);
QRadioButton* MakeRadioButton(QWidget* parent, const char* name, const QString& caption,
                              int left, int top, int width, int height);

// A menu's new last item `caption`, named `name` (its objectName).
QAction* MakeAction(QMenu* menu, const char* name, const QString& caption);

// List lines of a fixed height (13 pixels). A line cut off at the list's
// edge shows whole in a tooltip (when its row has no tooltip of its own).
class LineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

// An open or save dialog kept for its window's life: Qt's own dialog with the
// filters "Text files (*.txt)" and "Csv files (*.csv)", one file per use, no
// question before replacing a file, no need for the file to exist. Each use
// starts from the file name and filter of the last confirmed use (the first
// filter before any); a cancelled use changes neither.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog(QWidget* parent, const char* name, AcceptMode mode);

  // Shows the dialog and waits. Returns true when the user confirmed a file.
  bool Execute();

  // The file of the last confirmed use, "" before any.
  QString FileName() const { return file_name_; }

  // The filter of the last confirmed use, counted from 1.
  int FilterIndex() const { return filter_index_; }

  // The extension added to a name typed without one ("" for none).
  void SetDefaultExt(const QString& ext) { setDefaultSuffix(ext); }

 protected:
  // Closes the name field's completion list with the dialog: the dialog is
  // kept, and so would the list be, over the window below.
  void done(int result) override;

 private:
  QString file_name_;
  int filter_index_ = 1;
};

// Asks for a file to write with Qt's own save dialog (object name `name`,
// titled `title`, one filter, `suffix` added to a name typed without one).
// Returns the chosen path, or "" when the user cancels.
QString AskSaveFile(QWidget* parent, const char* name, const QString& title, const QString& filter,
                    const QString& suffix);

// The one export flow of the windows: asks for a file (the "ExportDialog",
// "Save as", a CSV or text filter by `suffix`), checks that it is none of
// `inputs` (`what` names it in the error), runs write(path) under the wait
// cursor and the busy dialog, and says "File saved". Cancelling writes
// nothing. Throws what the check and write throw. `outputs`, when given,
// are all the files write(path) writes (each checked; "File(s) saved"
// when there are several).
void ExportFile(QWidget* parent, FileSet inputs, const QString& suffix, const char* what,
                const std::function<void(const std::string&)>& write,
                const std::function<std::vector<std::string>(const std::string&)>& outputs = {});

// ExportFile for long writes: the progress dialog has Cancel, and
// write(path, sink) stops where it checks sink.CheckCancel() (Cancelled),
// which says nothing more. Suffix "xlsx" asks for a workbook.
void ExportFileWithCancel(QWidget* parent, FileSet inputs, const QString& suffix, const char* what,
                          const std::function<void(const std::string&, ProgressSink&)>& write);

}  // namespace tv
