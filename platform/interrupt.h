// Work undone when the process is ended by SIGINT, SIGTERM or SIGHUP, so
// that an interrupted operation leaves what a failed one leaves: a temporary
// file removed, an appended file cut back to its old length. The handlers do
// what is registered at that moment, then end the process by the same
// signal. SIGKILL cannot be caught: what it leaves is said where each
// operation is documented.
#pragma once

#include <sys/types.h>

#include <string>

namespace tv {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP; a signal that is
// ignored stays ignored. For a program's main(); idempotent.
void UndoOnInterrupt();

// One registered undo, in force until Release() or destruction. Registering
// costs a scan of a small fixed table; when it is full (more than 32 undos
// at once) the undo is not registered.
class InterruptUndo {
 public:
  InterruptUndo() = default;
  ~InterruptUndo() { Release(); }
  InterruptUndo(InterruptUndo&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  InterruptUndo& operator=(InterruptUndo&& other) noexcept;

  // On an interrupt, removes the file at `path`.
  static InterruptUndo RemoveFile(const std::string& path);

  // On an interrupt, cuts the open file `fd` back to `length` bytes.
  static InterruptUndo CutBack(int fd, off_t length);

  // Withdraws the undo. Never throws.
  void Release() noexcept;

 private:
  explicit InterruptUndo(int slot) : slot_(slot) {}
  int slot_ = -1;
};

}  // namespace tv
