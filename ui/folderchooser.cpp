#include "ui/folderchooser.h"

#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "ui/bytes.h"

namespace tv {
namespace {

// Centres the window it watches on the primary screen's available area (the
// desktop without panels, its left and top edges included) when the window
// is shown, once its size is known.
class CentreOnWorkArea : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* dialog = static_cast<QWidget*>(watched);
      const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
      const QRect outer = dialog->frameGeometry();
      dialog->move(work.left() + work.width() / 2 - outer.width() / 2,
                   work.top() + work.height() / 2 - outer.height() / 2);
    }
    return false;
  }
};

}  // namespace

std::string BrowseDialog(const QString& title, uint32_t flags) {
  QFileDialog dialog(nullptr, title);
  dialog.setObjectName(QStringLiteral("BrowseDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, (flags & 1) != 0);
  CentreOnWorkArea centre;
  dialog.installEventFilter(&centre);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : PathBytes(chosen.first());
}

}  // namespace tv
