/*
 * Builds the windows' controls at fixed pixel positions and runs their save dialogs and exports.
 * The Make functions give each control its object name and a parent, which owns it under Qt's
 * rules. TFileDialog remembers its last confirmed name and filter between runs, while AskSaveFile
 * starts afresh each time. Both export functions lead into Export, which asks for a path, enters
 * the output files beside the inputs, writes under a wait cursor and then reports success; an
 * exception on the way skips the later steps.
 */
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QMenu>
#include <QHelpEvent>
#include <QToolTip>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/progress.h"

namespace tv {
namespace {

// The frame of a standard window around its client area: a 4-pixel border
// on each side and a caption bar.
constexpr int kFrameWidth = 8;
// Two 4-pixel borders take 8 of these, which leaves 26 for the caption bar.
constexpr int kFrameHeight = 34;
constexpr int kLineHeight = 13;

// Returns the widget in its own type, so that creating and naming it fit in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

void PlaceForm(QWidget* form, int left, int top, int width, int height) {
  form->move(left, top);
  // Qt's resize sets the client area without the frame, so the frame's share is taken off the
  // given outer size.
  form->resize(width - kFrameWidth, height - kFrameHeight);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* label = Named(new QLabel(caption, parent), name);
  label->move(left, top);
  // There is no layout to size the label. Code that changes the caption later has to adjust the
  // size again, as TForm2::ShowCount does.
  label->adjustSize();
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setGeometry(left, top, width, height);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height) {
  auto* button = Named(new QPushButton(caption, parent), name);
  // Keeps a button in a dialog from becoming the one that Enter presses just because it has the
  // focus.
  button->setAutoDefault(false);
  button->setGeometry(left, top, width, height);
  return button;
}

QRadioButton* MakeRadioButton(QWidget* parent, const char* name, const QString& caption,
                              int left, int top, int width, int height) {
  auto* radio = Named(new QRadioButton(caption, parent), name);
  radio->setGeometry(left, top, width, height);
  return radio;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption) {
  return Named(menu->addAction(caption), name);
}

// The width follows the text, but the height is fixed, so rows stay 13 pixels high whatever the
// style would ask for.
QSize LineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
}

bool LineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  // An item with a tooltip of its own goes to the base class; the item's text is shown only in
  // place of a missing one.
  if (event->type() == QEvent::ToolTip && index.data(Qt::ToolTipRole).isNull()) {
    const QString text = index.data(Qt::DisplayRole).toString();
    // Leaves 6 pixels for margins. In a viewport 300 wide with the item at 0, a text of 294 pixels
    // gets no tooltip and one of 295 does.
    const int room = view->viewport()->width() - option.rect.left() - 6;
    if (option.fontMetrics.horizontalAdvance(text) > room) {
      QToolTip::showText(event->globalPos(), text, view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

TFileDialog::TFileDialog(QWidget* parent, const char* name, AcceptMode mode) : QFileDialog(parent) {
  setObjectName(QString::fromLatin1(name));
  // Execute looks up a child widget of Qt's own dialog, which a native one would not have.
  setOption(DontUseNativeDialog);
  setOption(DontConfirmOverwrite);
  setAcceptMode(mode);
  setFileMode(AnyFile);
  // The order matters: filter_index_ counts these from 1, so Csv is 2.
  setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("Csv files (*.csv)")});
}

bool TFileDialog::Execute() {
  selectNameFilter(nameFilters().value(filter_index_ - 1));
  if (!file_name_.isEmpty()) {
    selectFile(file_name_);
  } else if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->clear();  // nothing confirmed yet: no name carried over
  }
  // On cancel the remembered name and filter stay as the last confirmed run left them.
  if (exec() != Accepted) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  file_name_ = files.first();
  filter_index_ = static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
  // A filter that isn't in the list gives -1 + 1 = 0, which falls back to the first one.
  if (filter_index_ < 1) filter_index_ = 1;
  return true;
}

void TFileDialog::done(int result) {
  // Completion popups are windows of their own, so they are hidden before the dialog closes.
  // Accepting and cancelling both pass through here.
  for (QCompleter* completer : findChildren<QCompleter*>()) {
    if (completer->popup() != nullptr) completer->popup()->hide();
  }
  QFileDialog::done(result);
}

QString AskSaveFile(QWidget* parent, const char* name, const QString& title, const QString& filter,
                    const QString& suffix) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QString::fromLatin1(name));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  // Added when the typed name has no suffix: "out" with csv becomes "out.csv". Unlike TFileDialog,
  // this dialog keeps Qt's question before overwriting.
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

namespace {

// The export flow of ExportFile, with or without Cancel.
void Export(QWidget* parent, FileSet inputs, const QString& suffix, const char* what, bool cancellable,
            const std::function<void(const std::string&, ProgressSink&)>& write,
            const std::function<std::vector<std::string>(const std::string&)>& outputs) {
  // Any suffix other than csv and xlsx gets the text filter.
  const QString filter = suffix == u"csv"    ? QStringLiteral("Csv files (*.csv)")
                         : suffix == u"xlsx" ? QStringLiteral("Workbooks (*.xlsx)")
                                             : QStringLiteral("Text files (*.txt)");
  const QString chosen = AskSaveFile(parent, "ExportDialog", QStringLiteral("Save as"), filter, suffix);
  if (chosen.isEmpty()) return;
  const std::string path = PathBytes(chosen);
  // `outputs` names the files when `write` makes several from one path; without it the chosen path
  // is the only one.
  const std::vector<std::string> files = outputs ? outputs(path) : std::vector<std::string>{path};
  // `inputs` is this call's own copy, so the caller's set doesn't grow. All files are entered
  // before the first byte is written.
  for (const std::string& file : files) inputs.AddOutput(file, what);
  {
    WaitCursor wait;
    RunWithProgress(ApplicationTitle(), cancellable, [&](ProgressSink& sink) {
      sink.Report(QStringLiteral("Writing"));
      write(path, sink);
    });
  }
  ShowMessage(files.size() > 1 ? QStringLiteral("File(s) saved") : QStringLiteral("File saved"));
}

}  // namespace

void ExportFile(QWidget* parent, FileSet inputs, const QString& suffix, const char* what,
                const std::function<void(const std::string&)>& write,
                const std::function<std::vector<std::string>(const std::string&)>& outputs) {
  // Export returns only when the writing is over, so the lambda can hold `write` by reference.
  Export(parent, std::move(inputs), suffix, what, false,
         [&](const std::string& path, ProgressSink&) { write(path); }, outputs);
}

void ExportFileWithCancel(QWidget* parent, FileSet inputs, const QString& suffix, const char* what,
                          const std::function<void(const std::string&, ProgressSink&)>& write) {
  // The empty last argument means that the chosen path is the one file written.
  Export(parent, std::move(inputs), suffix, what, true, write, {});
}

}  // namespace tv
