// Storage for the big arrays of a load (the file's bytes, its lines, the
// words): large blocks come straight from mmap with transparent huge pages
// asked for, which makes first touching them several times cheaper; and
// elements are default-initialised, so a resize does not write zeros that
// the filler overwrites anyway.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <vector>

namespace tv {

// Blocks of at least this many bytes are mapped rather than taken from malloc.
constexpr size_t kBigBlock = size_t{2} << 20;

// A huge page: mapped blocks start at a multiple of it and span whole ones,
// so that every page of them may be huge (a block of a few MiB mapped
// anywhere held mostly small pages, each first touch a fault on its own).
// A block's last huge page may fill up to 2 MiB past its end.
constexpr size_t kHugePage = size_t{2} << 20;

// The bytes mapped for a block of n bytes (n >= kBigBlock).
inline size_t MappedSize(size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// Returns n bytes of storage; throws std::bad_alloc. Cost: O(1) until touched.
inline void* BigAllocate(size_t n) {
  if (n < kBigBlock) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const size_t size = MappedSize(n);
  void* const mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // Keep the aligned part; give the rest of the address range back.
  char* const p = static_cast<char*>(mapped);
  char* const start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1));
  if (start > p) ::munmap(p, static_cast<size_t>(start - p));
  if (p + kHugePage > start) ::munmap(start + size, static_cast<size_t>(p + kHugePage - start));
  ::madvise(start, size, MADV_HUGEPAGE);
  return start;
}

// Releases storage from BigAllocate(n) (or BigBytes::Resize) with the same n.
inline void BigFree(void* p, size_t n) noexcept {
  if (p == nullptr) return;
  if (n < kBigBlock) {
    std::free(p);
  } else {
    ::munmap(p, MappedSize(n));
  }
}

template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(BigAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { BigFree(p, n * sizeof(T)); }
  // Default-initialise: trivial elements are left as they are.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  bool operator==(const BigAllocator<U>&) const noexcept { return true; }
};

// A vector for big arrays of trivial elements: see above.
template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// Empties the container `v` and gives its storage back; `v = {}` would
// keep it (the empty braces pick the assignment from a list, which keeps
// the capacity).
template <class V>
void Release(V& v) noexcept {
  V().swap(v);
}

// Makes `v` n zeros without writing them where its storage comes fresh
// from the system (a big block), whose pages read as zeros: each page is
// first touched where it is first used. Cost: O(1) for a big block, O(n)
// below one.
template <class T>
void AssignZeros(BigVector<T>& v, size_t n) {
  Release(v);
  v.resize(n);  // default-initialised: nothing written
  if (n * sizeof(T) < kBigBlock) std::fill(v.begin(), v.end(), T{});
}

// Gives the whole pages of [from, to) back to the system: they read as zeros
// from then on. For storage from BigAllocate only. Cost: O(pages).
inline void GiveBack(const void* from, const void* to) noexcept {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

// Cuts the big vector `v` to its first n elements (n <= v.size()) and gives
// the whole pages of its storage past them back to the system; the
// capacity stays. Cost: O(1).
template <class T>
void ShrinkTo(BigVector<T>& v, size_t n) {
  const size_t capacity = v.capacity();
  v.resize(n);
  if (capacity * sizeof(T) >= kBigBlock) GiveBack(v.data() + n, v.data() + capacity);
}

// Appends src to *dst and empties src, giving its pages back as they are
// copied, so that both copies never sit in memory together. *dst should
// have the room (else it grows as a vector does). Cost: O(src.size()).
template <class T, class V>
void AppendReleasing(V* dst, BigVector<T>& src) {
  constexpr size_t kStep = (size_t{1} << 20) / sizeof(T);
  const bool big = src.capacity() * sizeof(T) >= kBigBlock;
  for (size_t i = 0; i < src.size(); i += kStep) {
    const size_t m = std::min(kStep, src.size() - i);
    dst->insert(dst->end(), src.begin() + i, src.begin() + i + m);
    if (big) GiveBack(src.data() + i, src.data() + i + m);
  }
  Release(src);
}

// Moves src[0..n) to dst[0..n) (dst < src), giving the pages of src that
// were copied and lie past dst + n back to the system as it goes, so that
// both copies never sit in memory together. Cost: O(n).
template <class T>
void MoveDown(T* dst, T* src, size_t n) {
  if (dst + n > src || n * sizeof(T) < kBigBlock) {
    std::memmove(dst, src, n * sizeof(T));
    return;
  }
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t kStep = (size_t{1} << 20) / sizeof(T);
  uintptr_t released = reinterpret_cast<uintptr_t>(src);
  for (size_t i = 0; i < n; i += kStep) {
    const size_t m = std::min(kStep, n - i);
    std::memcpy(dst + i, src + i, m * sizeof(T));
    const uintptr_t from = (released + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(src + i + m) & ~(page - 1);
    if (to > from) {
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      released = to;
    }
  }
}

// An owned block of bytes from BigAllocate.
class BigBytes {
 public:
  BigBytes() = default;
  explicit BigBytes(size_t n) : p_(static_cast<char*>(BigAllocate(n))), n_(n) {}
  ~BigBytes() { BigFree(p_, n_); }
  BigBytes(BigBytes&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr; o.n_ = 0; }
  BigBytes& operator=(BigBytes&& o) noexcept {
    if (this != &o) {
      BigFree(p_, n_);
      p_ = o.p_;
      n_ = o.n_;
      o.p_ = nullptr;
      o.n_ = 0;
    }
    return *this;
  }
  char* get() const { return p_; }
  size_t size() const { return n_; }

  // Makes the block n bytes long, keeping its first min(n, size()) bytes;
  // the rest is zero. The data may move: views into it become invalid.
  // Throws std::bad_alloc (the block unchanged). Cost: O(1) between mapped
  // sizes (the pages are remapped, not copied), else a copy.
  void Resize(size_t n) {
    if (n_ >= kBigBlock && n >= kBigBlock) {
      void* p = ::mremap(p_, MappedSize(n_), MappedSize(n), MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
      p_ = static_cast<char*>(p);
      n_ = n;
      return;
    }
    BigBytes bigger(n);
    if (n_ > 0 && n > 0) std::memcpy(bigger.p_, p_, std::min(n, n_));
    // Mapped blocks come zeroed; malloc's do not.
    if (n > n_ && n < kBigBlock) std::memset(bigger.p_ + n_, 0, n - n_);
    *this = std::move(bigger);
  }

 private:
  char* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace tv
