// Long work off the windows' thread, with a modal progress dialog: the
// windows take no input while it runs, but they repaint; after half a second
// a dialog shows the stage, a bar where the amount is known, and Cancel where
// stopping is safe.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "ui/app.h"

namespace tv {

// What the work reports to the dialog. Called from the work's thread; every
// call is cheap (a lock, no waiting for the windows).
class ProgressSink {
 public:
  // Where the work is: its stage's text, and the amount done of `total`
  // (total 0: unknown).
  void Report(const QString& text, int64_t done = 0, int64_t total = 0);
  // Throws Cancelled when the user has pressed Cancel.
  void CheckCancel() const;

 private:
  friend class ProgressRun;
  mutable std::mutex mu_;
  QString text_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  std::atomic<bool> cancel_{false};
};

// Runs work(sink) on a thread of its own and returns when it has ended,
// rethrowing what it threw. `cancellable`: the dialog has a Cancel button.
// Meanwhile the windows' events are handled (they repaint) but user input
// to them is dropped. Must be called on the windows' thread; `title` heads
// the dialog.
void RunWithProgress(const QString& title, bool cancellable,
                     const std::function<void(ProgressSink&)>& work);

// RunWithProgress with the application title, one stage `stage` of unknown
// length and no Cancel.
void RunBusy(const QString& stage, const std::function<void()>& work);

// A stage callback for the engine's work (Start, ReadColumns): each stage's
// name, its first letter in upper case, goes to `sink`; Cancel stops the
// work there (Cancelled).
std::function<void(const char*)> StageReporter(ProgressSink& sink);

// Reports item `done` (from 0) of `total` as "<verb> file n of N" and stops
// there when the user has pressed Cancel.
void ReportFile(ProgressSink& sink, const QString& verb, size_t done, size_t total);

}  // namespace tv
