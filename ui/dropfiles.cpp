/*
 * Lets a line edit and a list widget take files dragged onto them. Each AcceptFileDrops call
 * installs an event filter that answers drag and drop events itself when they carry at least one
 * local file, and leaves other events to the widget. The filter hands the paths to a callback: the
 * edit takes the first, the list takes them all.
 */
#include "ui/dropfiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <functional>

namespace tv {
namespace {

// The local files a drop carries, in order.
QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return files;
}

// Takes drags that carry local files on the object it watches, and gives
// their paths to `take`.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QObject* parent, std::function<void(const QStringList&)> take)
      : QObject(parent), take_(std::move(take)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Returning false leaves a drag without local files, such as plain text, to the widget's
        // own handling.
        if (DroppedFiles(drag->mimeData()).isEmpty()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = DroppedFiles(drop->mimeData());
        if (files.isEmpty()) return false;
        take_(files);
        drop->acceptProposedAction();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  std::function<void(const QStringList&)> take_;
};

}  // namespace

void AcceptFileDrops(QLineEdit* edit) {
  edit->setAcceptDrops(true);
  edit->installEventFilter(
      new FileDropFilter(edit, [edit](const QStringList& files) { edit->setText(files.first()); }));
}

void AcceptFileDrops(QListWidget* list) {
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  // An item view gets its drag and drop events on the viewport, so the filter watches that, while
  // the list owns the filter.
  list->viewport()->installEventFilter(
      new FileDropFilter(list, [list](const QStringList& files) { list->addItems(files); }));
}

}  // namespace tv
