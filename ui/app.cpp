#include "ui/app.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <new>

#include "platform/messages.h"
#include "ui/bytes.h"

namespace tv {
namespace {

// Shows a modal box with one OK button (default and Esc), with the normal
// cursor even when the wait cursor is up.
void RunBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace

void SetUpApplication(const char* program_path) {
  QApplication::setApplicationName(QString::fromLocal8Bit(AppTitle(program_path)));
  QApplication::setStyle(QStringLiteral("Fusion"));
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
}

QString ApplicationTitle() { return QApplication::applicationName(); }

void ShowMessage(const QString& text) { RunBox(QMessageBox::NoIcon, text); }

void ShowErrorBox(std::string_view message) {
  RunBox(QMessageBox::Critical, ShowBytes(ErrorBoxText(message)));
}

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Cancelled&) {
    // Cancelled by the user: nothing to say.
  } catch (const std::bad_alloc&) {
    ShowErrorBox("Out of memory");
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace tv
