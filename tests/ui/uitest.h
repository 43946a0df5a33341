// Helpers of the window tests: both windows over a fresh store, files in a
// temporary folder, and the answering of the modal dialogs a click opens.
#pragma once

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>

#include "engine/store.h"
#include "ui/OptionsDialog.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/listmodels.h"
#include "ui/windows.h"

namespace tv::test {

// The program's windows as main() makes them and joins them, the main
// window shown.
struct Windows : TWindows {
  Windows() { Form1.show(); }
};

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Reads the file whose path has the bytes `path`.
inline QByteArray ReadRawPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return QByteArray::fromStdString(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The display texts of a list's rows.
inline QStringList Rows(const QAbstractItemView* view) {
  QStringList rows;
  const QAbstractItemModel* model = view->model();
  for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
  return rows;
}

// An answer (DialogAnswers::ThenOther) for the options dialog: set(dialog),
// then OK.
inline std::function<QString(QWidget*)> SetOptions(std::function<void(TOptionsDialog*)> set) {
  return [set](QWidget* modal) -> QString {
    auto* dialog = qobject_cast<TOptionsDialog*>(modal);
    if (dialog == nullptr) return "not the options dialog: " + modal->windowTitle();
    set(dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    return {};
  };
}

// The selected rows of a list, in order.
inline QList<int> SelectedRows(const QAbstractItemView* view) {
  QList<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A real mouse click on row `row` of a list.
inline void ClickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Answers the modal dialogs that appear while it lives. Every message box is
// logged and closed with OK: its text, or "error: " and its text for the
// error box; a box of another kind or caption is logged as "bad box: ...".
// File and folder dialogs take the queued answers in order; one that finds
// no answer is logged as "unexpected dialog: <title>" and cancelled.
class DialogAnswers {
 public:
  // Answers one dialog; returns "" or a line for the log (what was wrong).
  using Answer = std::function<QString(QFileDialog*)>;

  DialogAnswers() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // Queues an answer for the next file or folder dialog.
  DialogAnswers& Then(Answer answer) {
    answers_.push_back(std::move(answer));
    return *this;
  }

  // Queues an answer for the next dialog of another kind (not a message box
  // or a file dialog); it returns "" or a line for the log.
  DialogAnswers& ThenOther(std::function<QString(QWidget*)> answer) {
    others_.push_back(std::move(answer));
    return *this;
  }

  // Calls `look` each time a message box is up, before it is answered
  // (nothing when empty).
  void WhileBoxShows(std::function<void()> look) { look_ = std::move(look); }

  // Calls `act` with the progress dialog each time one shows; without it a
  // progress dialog is left alone.
  void WhenProgressShows(std::function<void(QWidget*)> act) { on_progress_ = std::move(act); }

  // Everything logged so far; then forgets it.
  QStringList TakeLog() { return std::exchange(log_, {}); }
  // The number of queued answers not used yet.
  int Unused() const { return static_cast<int>(answers_.size() + others_.size()); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last_ || !modal->isVisible()) return;
    last_ = modal;  // an answer that waits for events is not entered again
    Respond(modal);
    // A dialog that stayed open is not answered twice; a closed one (the
    // file dialogs are kept and shown again) is answered when it reappears.
    last_ = modal->isVisible() ? modal : nullptr;
  }

  void Respond(QWidget* modal) {
    if (modal->objectName() == QStringLiteral("ProgressDialog")) {
      if (on_progress_) on_progress_(modal);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (look_) look_();
      const bool ok_only = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
      if (!ok_only || box->windowTitle() != ApplicationTitle()) {
        log_ << "bad box: " + box->text();
      } else if (box->icon() == QMessageBox::Critical) {
        log_ << "error: " + box->text();
      } else if (box->icon() == QMessageBox::NoIcon) {
        log_ << box->text();
      } else {
        log_ << "bad box: " + box->text();
      }
      QTest::keyClick(box, Qt::Key_Return);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr && !others_.empty()) {
      auto other = std::move(others_.front());
      others_.pop_front();
      const QString note = other(modal);
      if (!note.isEmpty()) log_ << note;
      return;
    }
    if (dialog == nullptr || answers_.empty()) {
      log_ << "unexpected dialog: " + modal->windowTitle();
      QTest::keyClick(modal, Qt::Key_Escape);
      return;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    const QString note = answer(dialog);
    if (!note.isEmpty()) log_ << note;
  }

  QTimer timer_;
  std::deque<Answer> answers_;
  std::deque<std::function<QString(QWidget*)>> others_;
  std::function<void()> look_;
  std::function<void(QWidget*)> on_progress_;
  QPointer<QWidget> last_;
  QStringList log_;
};

// Sets up the application as the windows expect it, its kept options in a
// test folder, not the user's (the tests of options that persist).
inline void SetUpApplicationWithTestSettings() {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setOrganizationName(QStringLiteral("tarvolin-test"));
  SetUpApplication(qPrintable(QCoreApplication::arguments().at(0)));
}

// What every window test starts from: both windows over a fresh store, a
// temporary folder and the dialog answerer; and what each must end with.
struct WindowFixture {
  // SetUp as on a fresh install: no options kept.
  void SetUpFresh() {
    QSettings().clear();
    SetUp();
  }
  void SetUp() {
    dir_ = std::make_unique<QTemporaryDir>();
    w_ = std::make_unique<Windows>();
    answers_ = std::make_unique<DialogAnswers>();
  }
  // Checks that every queued answer was used and that no wait cursor is
  // left, then frees everything.
  void TearDown() {
    const int unused = answers_ ? answers_->Unused() : 0;
    answers_.reset();
    w_.reset();
    dir_.reset();
    QCOMPARE(unused, 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<Windows> w_;
  std::unique_ptr<DialogAnswers> answers_;
};

// Answers: type `path` as the file or folder name and press Enter.
inline DialogAnswers::Answer Choose(const QString& path) {
  return [path](QFileDialog* dialog) -> QString {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return QStringLiteral("no file name field");
    // As a user would: the field has the focus while the name is typed.
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    if (!dialog->isVisible()) return {};
    dialog->reject();
    return "the dialog did not take " + path;
  };
}

// Answers: type `path`, an existing file, press Enter and say Yes when the
// dialog asks whether to replace it.
inline DialogAnswers::Answer ChooseReplacing(const QString& path) {
  return [path](QFileDialog* dialog) -> QString {
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box != nullptr && box->button(QMessageBox::Yes) != nullptr) box->button(QMessageBox::Yes)->click();
    });
    return Choose(path)(dialog);
  };
}

// Answers: press Esc.
inline DialogAnswers::Answer Cancel() {
  return [](QFileDialog* dialog) {
    QTest::keyClick(dialog, Qt::Key_Escape);
    return QString();
  };
}

// Answers the folder chooser with `folder`, after checking that it is the
// chooser: titled "Select a folder", folders only, centred on the work area.
inline DialogAnswers::Answer ChooseFolder(const QString& folder) {
  return [folder](QFileDialog* dialog) -> QString {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect outer = dialog->frameGeometry();
    const bool is_chooser = dialog->windowTitle() == QStringLiteral("Select a folder") &&
                            dialog->fileMode() == QFileDialog::Directory &&
                            dialog->testOption(QFileDialog::ShowDirsOnly);
    const bool centred = qAbs(outer.center().x() - work.center().x()) <= 1 &&
                         qAbs(outer.center().y() - work.center().y()) <= 1;
    if (!is_chooser || !centred) {
      dialog->reject();
      return QStringLiteral("not the centred folder chooser: %1 at %2,%3 %4x%5")
          .arg(dialog->windowTitle())
          .arg(outer.x())
          .arg(outer.y())
          .arg(outer.width())
          .arg(outer.height());
    }
    return Choose(folder)(dialog);
  };
}

}  // namespace tv::test

namespace tv::test {

// Plays a small script of user actions on a list, steps separated by ";":
// "click N", "ctrl N", "shift N" (mouse clicks on row N, with Ctrl or Shift),
// "key Down|Up|Home|End|Space", "type TEXT" (printable keys),
// "wait MS" (lets MS milliseconds pass).
inline void Play(QAbstractItemView* view, const QString& script) {
  for (const QString& step : script.split(u';', Qt::SkipEmptyParts)) {
    const QString verb = step.trimmed().section(u' ', 0, 0);
    const QString arg = step.trimmed().section(u' ', 1);
    if (verb == u"click") {
      ClickRow(view, arg.toInt());
    } else if (verb == u"ctrl") {
      ClickRow(view, arg.toInt(), Qt::ControlModifier);
    } else if (verb == u"shift") {
      ClickRow(view, arg.toInt(), Qt::ShiftModifier);
    } else if (verb == u"key") {
      const int key = arg == u"Down" ? Qt::Key_Down
                      : arg == u"Up" ? Qt::Key_Up
                      : arg == u"Home" ? Qt::Key_Home
                      : arg == u"End" ? Qt::Key_End
                                      : Qt::Key_Space;
      QTest::keyClick(view, static_cast<Qt::Key>(key));
    } else if (verb == u"type") {
      QTest::keyClicks(view, arg);
    } else if (verb == u"wait") {
      QTest::qWait(arg.toInt());
    } else {
      QFAIL(qPrintable("unknown step " + step));
    }
  }
}

}  // namespace tv::test
