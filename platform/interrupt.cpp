#include "platform/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace tv {
namespace {

enum Kind : int { kFree = 0, kFilling = 1, kRemove = 2, kCutBack = 3 };

// A slot is claimed by moving it from kFree to kFilling, filled, then
// published with its kind; the handler reads only published slots.
struct Slot {
  std::atomic<int> kind{kFree};
  int fd = -1;
  off_t length = 0;
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot g_slots[32];

int Claim() {
  for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
    int expected = kFree;
    if (g_slots[i].kind.compare_exchange_strong(expected, kFilling)) return i;
  }
  return -1;
}

// Only async-signal-safe calls from here on.
void OnInterrupt(int sig) {
  const int saved = errno;
  for (Slot& slot : g_slots) {
    const int kind = slot.kind.load(std::memory_order_acquire);
    if (kind == kRemove) {
      ::unlink(slot.path);
    } else if (kind == kCutBack) {
      if (::ftruncate(slot.fd, slot.length) != 0) {
        // Nothing more can be done while the process ends.
      }
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, with its default action, when this returns
  errno = saved;
}

}  // namespace

void UndoOnInterrupt() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act = {};
    act.sa_handler = OnInterrupt;
    sigfillset(&act.sa_mask);  // one handler at a time
    ::sigaction(sig, &act, nullptr);
  }
}

InterruptUndo& InterruptUndo::operator=(InterruptUndo&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

InterruptUndo InterruptUndo::RemoveFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return InterruptUndo();
  const int i = Claim();
  if (i < 0) return InterruptUndo();
  std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
  g_slots[i].kind.store(kRemove, std::memory_order_release);
  return InterruptUndo(i);
}

InterruptUndo InterruptUndo::CutBack(int fd, off_t length) {
  const int i = Claim();
  if (i < 0) return InterruptUndo();
  g_slots[i].fd = fd;
  g_slots[i].length = length;
  g_slots[i].kind.store(kCutBack, std::memory_order_release);
  return InterruptUndo(i);
}

void InterruptUndo::Release() noexcept {
  if (slot_ < 0) return;
  g_slots[slot_].kind.store(kFree, std::memory_order_release);
  slot_ = -1;
}

}  // namespace tv
