// Running work on the machine's cores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tv {

// Returns the number of threads that run at once on this machine, at least 1.
inline unsigned UsableCores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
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

}  // namespace tv
