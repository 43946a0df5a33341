#include "ui/progress.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <thread>


namespace tv {
namespace {

// The delay before the dialog shows: shorter work shows none.
constexpr int kShowAfterMs = 500;

// Drops user input to every widget but the progress dialog and its
// children. Input reaches a widget through its top-level window object
// (QWindow), which is no child of any widget: it passes here, and is judged
// again when the window hands it to the widget under the mouse or with the
// focus.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* dialog) : dialog_(dialog) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    if (watched->isWindowType()) return false;
    for (QObject* o = watched; o != nullptr; o = o->parent()) {
      if (o == dialog_) return false;
    }
    if (event->type() == QEvent::Close) event->ignore();
    return true;
  }

 private:
  QWidget* dialog_;
};

}  // namespace

void ProgressSink::Report(const QString& text, int64_t done, int64_t total) {
  std::lock_guard<std::mutex> lock(mu_);
  text_ = text;
  done_ = done;
  total_ = total;
}

void ProgressSink::CheckCancel() const {
  if (cancel_.load(std::memory_order_relaxed)) throw Cancelled{};
}

// The dialog's side of one run, on the windows' thread.
class ProgressRun {
 public:
  // Shows the sink's stage, and the bar only where the amount is known: a
  // bar of unknown amount would show busy stripes that read as done.
  static void Update(QProgressDialog& dialog, ProgressSink& sink) {
    std::lock_guard<std::mutex> lock(sink.mu_);
    if (sink.cancel_) return;
    dialog.setLabelText(sink.text_);
    // The bar counts in thousandths, so that any amount fits an int.
    dialog.setRange(0, 1000);
    if (sink.total_ > 0) dialog.setValue(static_cast<int>(sink.done_ * 1000 / sink.total_));
    if (auto* bar = dialog.findChild<QProgressBar*>()) bar->setVisible(sink.total_ > 0);
  }
  // Asks the work to stop. QProgressDialog hides itself on Cancel: it is
  // shown again, saying "Cancelling...", until the work has stopped.
  static void Cancel(QProgressDialog& dialog, ProgressSink& sink) {
    sink.cancel_ = true;
    dialog.setLabelText(QStringLiteral("Cancelling..."));
    if (auto* button = dialog.findChild<QPushButton*>()) button->setEnabled(false);
    if (dialog.isVisible() || dialog.wasCanceled()) dialog.show();
  }
};

void RunWithProgress(const QString& title, bool cancellable,
                     const std::function<void(ProgressSink&)>& work) {
  ProgressSink sink;
  QProgressDialog dialog;
  dialog.setObjectName(QStringLiteral("ProgressDialog"));
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(INT_MAX);  // shown by the timer below, not by itself
  dialog.setMinimumWidth(320);
  if (!cancellable) dialog.setCancelButton(nullptr);
  dialog.hide();
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog,
                   [&] { ProgressRun::Cancel(dialog, sink); });

  InputBlocker blocker(&dialog);
  qApp->installEventFilter(&blocker);
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &dialog, [&] { ProgressRun::Update(dialog, sink); });
  QTimer::singleShot(kShowAfterMs, &dialog, [&] {
    ProgressRun::Update(dialog, sink);
    dialog.show();
    tick.start(100);
  });

  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work(sink);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  const auto end = [&] {
    worker.join();
    tick.stop();
    qApp->removeEventFilter(&blocker);
    dialog.hide();
  };
  try {
    loop.exec();
  } catch (...) {
    // Something in the windows failed meanwhile: stop the work first.
    ProgressRun::Cancel(dialog, sink);
    end();
    throw;
  }
  end();
  if (failure) std::rethrow_exception(failure);
}

void RunBusy(const QString& stage, const std::function<void()>& work) {
  RunWithProgress(ApplicationTitle(), false, [&](ProgressSink& sink) {
    sink.Report(stage);
    work();
  });
}

std::function<void(const char*)> StageReporter(ProgressSink& sink) {
  return [&sink](const char* stage) {
    sink.CheckCancel();
    QString text = QString::fromLatin1(stage);
    text[0] = text[0].toUpper();
    sink.Report(text);
  };
}

void ReportFile(ProgressSink& sink, const QString& verb, size_t done, size_t total) {
  sink.CheckCancel();
  sink.Report(QStringLiteral("%1 file %2 of %3").arg(verb).arg(done + 1).arg(total),
              static_cast<int64_t>(done), static_cast<int64_t>(total));
}

}  // namespace tv
