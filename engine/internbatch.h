// Interning a stream of strings a batch at a time: the lookups of a batch
// overlap their cache misses, where one at a time they would wait in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tv {

// Does nothing after a batch: the default of InternBatch's OnFlush.
struct NoAfterFlush {
  void operator()(const std::string_view*, const uint32_t*, size_t) const {}
};

// Collects strings with the place their id goes to, and interns them 256 at
// a time with intern(strings, n, ids); then stores each id at its place and
// calls after(strings, ids, n) with the batch just done, in the order added.
// Holds views and pointers: both must stay valid until the next Flush. A
// few KiB, meant for the stack.
template <class Intern, class OnFlush = NoAfterFlush>
class InternBatch {
 public:
  explicit InternBatch(Intern intern, OnFlush after = OnFlush())
      : intern_(std::move(intern)), after_(std::move(after)) {}

  // Adds `s`; its id will be stored at *id. Interns the batch when it is full.
  void Add(std::string_view s, uint32_t* id) {
    pending_[n_] = s;
    out_[n_] = id;
    if (++n_ == kSize) Flush();
  }

  // Interns what is pending and stores the ids. Call once at the end.
  void Flush() {
    intern_(pending_, n_, ids_);
    for (size_t b = 0; b < n_; ++b) *out_[b] = ids_[b];
    const size_t n = n_;
    n_ = 0;
    after_(pending_, ids_, n);
  }

 private:
  static constexpr size_t kSize = 256;
  Intern intern_;
  OnFlush after_;
  std::string_view pending_[kSize];
  uint32_t* out_[kSize];
  uint32_t ids_[kSize];
  size_t n_ = 0;
};

}  // namespace tv
