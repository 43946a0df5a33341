// Running work on the machine's cores.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tv {

// Returns the number of threads that run at once for this process, at
// least 1: the processors it may run on (its affinity, as `taskset` or a
// cgroup's cpuset sets it), else the machine's. Read once; later changes
// of the affinity are not seen. Cost: a system call the first time.
inline unsigned UsableCores() {
  static const unsigned cores = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1u : n;
  }();
  return cores;
}

// Returns the threads to run work of `size` (items or bytes) on: 1 when it
// is below `least`, where starting threads costs more than they save; else
// the usable cores, at most `most`. Cost: O(1).
inline int WorkThreads(size_t size, size_t least, unsigned most) {
  return size < least ? 1 : static_cast<int>(std::min(UsableCores(), most));
}

// Runs fn(0) .. fn(n - 1) at once, each but the last on a thread of its own,
// and returns when all have ended. Rethrows the first exception any of them
// threw, after all have ended. Cost: n - 1 thread starts.
template <class Fn>
void RunOnThreads(int n, Fn fn) {
  std::vector<std::exception_ptr> failed(static_cast<size_t>(n > 0 ? n : 0));
  const auto run = [&](int i) {
    try {
      fn(i);
    } catch (...) {
      failed[static_cast<size_t>(i)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i + 1 < n; ++i) threads.emplace_back(run, i);
  if (n > 0) run(n - 1);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

// Lowers the calling thread to the least priority (nice 19): it then runs
// on what the other threads and programs leave of the cores. A program
// without privileges cannot raise it again, so it is for a thread of its
// own, whose work others can take over. Fails silently (the thread keeps
// its priority). Cost: a system call.
inline void LowerThisThread() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

// Makes pieces 0 .. n - 1 of an output with make(i, &piece) on the
// machine's cores, each into a Piece of its own (make must first empty a
// reused one), and hands them to take(piece) on the calling thread in order,
// at most two pieces a core ahead of the one taken. Rethrows the first
// exception of make or take after every thread has stopped; no piece after
// a failed one is taken. Cost: n hand-overs; memory: 2 Pieces a core.
template <class Piece, class Make, class Take>
void MakeInOrder(size_t n, Make make, Take take) {
  const size_t workers = std::min<size_t>(n, static_cast<size_t>(WorkThreads(n, 2, 8)));
  if (workers <= 1) {
    Piece piece;
    for (size_t i = 0; i < n; ++i) {
      make(i, &piece);
      take(static_cast<const Piece&>(piece));
    }
    return;
  }
  const size_t slots = 2 * workers;
  std::vector<Piece> buffer(slots);
  std::vector<char> ready(slots, 0);
  std::mutex mu;
  std::condition_variable changed;
  size_t taken = 0;  // pieces taken so far
  bool stop = false;
  std::exception_ptr failed;
  const auto fail = [&](std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mu);
    if (!failed) failed = e;
    stop = true;
    changed.notify_all();
  };
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (size_t i = w; i < n; i += workers) {
        {
          std::unique_lock<std::mutex> lock(mu);
          changed.wait(lock, [&] { return stop || i < taken + slots; });
          if (stop) return;
        }
        try {
          make(i, &buffer[i % slots]);  // free: piece i - slots was taken
        } catch (...) {
          fail(std::current_exception());
          return;
        }
        std::lock_guard<std::mutex> lock(mu);
        ready[i % slots] = 1;
        changed.notify_all();
      }
    });
  }
  for (size_t i = 0; i < n; ++i) {
    {
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return stop || ready[i % slots] != 0; });
      if (stop) break;
    }
    try {
      take(static_cast<const Piece&>(buffer[i % slots]));
    } catch (...) {
      fail(std::current_exception());
      break;
    }
    std::lock_guard<std::mutex> lock(mu);
    ready[i % slots] = 0;
    ++taken;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace tv
