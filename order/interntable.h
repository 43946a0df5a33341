// The one hash table of the interners: it gives each distinct key an id,
// dense and in order of first appearance, by linear probing in a table at
// most three quarters full, made once at the size reserved and doubled past
// it. What a key is (what a slot holds, how it is hashed and compared) is
// the parameter:
//
//   struct Key {
//     struct Slot { ...; uint32_t id; };  // trivially copyable; id kNoId when free
//     struct Probe { ... };               // one lookup: the key and its hash
//     uint64_t Hash(const Probe&) const;
//     uint64_t Hash(const Slot&) const;   // the same value, to move slots
//     bool Equal(const Slot&, const Probe&) const;
//     Slot Make(const Probe&, uint32_t id) const;
//   };
//
// The interners built on it: NoCaseInterner (order/nocase.h), the token
// interner of the grouping options (engine/internal/tokeninterners.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bigalloc.h"

namespace tv {

// The id of a free slot.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The hash step of every interner: mixes v into h. Cost: one multiply.
inline uint64_t HashMix(uint64_t h, uint64_t v) {
  const __uint128_t m = static_cast<__uint128_t>(h ^ v) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

template <class Key>
class InternTable {
 public:
  using Slot = typename Key::Slot;
  using Probe = typename Key::Probe;

  explicit InternTable(Key key = Key()) : key_(key) { Resize(kMinSlots); }

  // Makes room for `n` keys without growing: one table of the final size,
  // not a growth step per doubling. Cost: O(n) memory.
  void Reserve(size_t n) {
    size_t size = slots_.size();
    while (size * 3 < n * 4) size *= 2;
    if (size > slots_.size()) Resize(size);
  }

  // Starts loading the slot where a lookup of hash `hash` begins.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // Returns the id of the key of `probe`, and sets *added to whether it is
  // new (its id is then size() - 1). Amortized O(1) plus Key::Equal.
  uint32_t Find(const Probe& probe, bool* added) {
    // Grown before the lookup, never after an insertion: the caller records
    // what a new id stands for once Find returns, and Key::Hash(Slot) may
    // need it.
    if ((size_ + size_t{1}) * 4 > slots_.size() * 3) Resize(slots_.size() * 2);
    for (size_t at = key_.Hash(probe) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.id == kNoId) {
        slot = key_.Make(probe, size_++);
        *added = true;
        return size_ - 1;
      }
      if (key_.Equal(slot, probe)) {
        *added = false;
        return slot.id;
      }
    }
  }

  // Number of ids given out.
  uint32_t size() const { return size_; }

  // The key's own state (what Equal and Hash read).
  Key& key() { return key_; }
  const Key& key() const { return key_; }

 private:
  static constexpr size_t kMinSlots = 1024;

  // Moves the keys into a table of `size` slots (a power of two).
  void Resize(size_t size) {
    Slot free{};
    free.id = kNoId;
    BigVector<Slot> old(size, free);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.id == kNoId) continue;
      size_t at = key_.Hash(s) & mask_;
      while (slots_[at].id != kNoId) at = (at + 1) & mask_;
      slots_[at] = s;
    }
  }

  Key key_;
  BigVector<Slot> slots_;
  size_t mask_ = 0;
  uint32_t size_ = 0;
};

}  // namespace tv
