// The interner of the option tokens (engine/tokens.h): tokens by their
// bytes, on the one interning table (order/interntable.h). For the engine's
// own files only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "order/interntable.h"
#include "platform/wordbytes.h"

namespace tv {

// A string's hash and first 16 bytes, zero-padded.
struct HashedBytes {
  uint64_t head;
  uint64_t second;
  uint64_t hash;
};

// Returns the HashedBytes of `s`, which must be readable 16 bytes past its
// end (it lies in the padded phrase buffer); with `fold`, of its bytes with
// a to z upper-cased (FoldBlock).
inline HashedBytes HashPadded(std::string_view s, bool fold) {
  const char* const p = s.data();
  const size_t n = s.size();
  const auto word = [&](size_t i) {
    const uint64_t w = KeepLowBytes(LoadWord(p + i), n - i);
    return fold ? FoldBlock(w) : w;
  };
  HashedBytes h;
  h.head = word(0);
  h.second = n > 8 ? word(8) : 0;
  h.hash = HashMix(HashMix(0x243F6A8885A308D3ull ^ n, h.head), h.second);
  for (size_t i = 16; i < n; i += 8) h.hash = HashMix(h.hash, word(i));
  return h;
}

// What a token is to the interner (order/interntable.h): its bytes (with
// `fold`, folded), by their first 16 and length; longer ones compare the
// rest with the first token seen.
struct TokenKey {
  struct Slot {
    uint64_t head;    // bytes 0 to 7, zero-padded
    uint64_t second;  // bytes 8 to 15, the same way
    uint32_t id;      // kNoId when free
    uint32_t len;
  };
  struct Probe {
    std::string_view s;
    const HashedBytes& h;
  };
  uint64_t Hash(const Probe& p) const { return p.h.hash; }
  uint64_t Hash(const Slot& s) const { return HashPadded(reps.at(s.id), fold).hash; }  // on growth only
  bool Equal(const Slot& slot, const Probe& p) const {
    const size_t len = p.s.size();
    if (slot.head != p.h.head || slot.second != p.h.second || slot.len != len) return false;
    if (len <= 16) return true;
    const char* const a = reps[slot.id].data() + 16;
    return fold ? FoldedEqual(a, p.s.data() + 16, len - 16) : std::memcmp(a, p.s.data() + 16, len - 16) == 0;
  }
  Slot Make(const Probe& p, uint32_t id) const {
    return Slot{p.h.head, p.h.second, id, static_cast<uint32_t>(p.s.size())};
  }

  BigVector<std::string_view> reps;  // the first token of each class
  bool fold = false;
};

// Interns strings by their bytes, or with `fold` by their bytes with a to z
// upper-cased: then strings that differ only in the case of those letters
// are one class, the first seen standing for it (for tokens whose key does
// not depend on that case and whose text is found again from their place).
// Holds views: the bytes belong to the caller, who keeps them readable 16
// bytes past each string's end.
class ByteInterner {
 public:
  explicit ByteInterner(bool fold = false) : table_(TokenKey{{}, fold}) {}

  // Makes room for `n` classes without growing. Cost: O(n) memory.
  void Reserve(size_t n) {
    table_.Reserve(n);
    table_.key().reps.reserve(n);
  }

  // Sets ids[i] to the id of s[i] for i < n: ids are dense, in order of
  // first appearance. Amortized O(|s[i]|) each; the lookups of a batch
  // overlap.
  void InternBatch(const std::string_view* s, size_t n, uint32_t* ids) {
    constexpr size_t kBatch = 16;
    HashedBytes h[kBatch];
    for (size_t from = 0; from < n; from += kBatch) {
      const size_t m = std::min(kBatch, n - from);
      for (size_t k = 0; k < m; ++k) {
        h[k] = HashPadded(s[from + k], table_.key().fold);
        table_.Prefetch(h[k].hash);
      }
      for (size_t k = 0; k < m; ++k) {
        bool added = false;
        ids[from + k] = table_.Find(TokenKey::Probe{s[from + k], h[k]}, &added);
        if (added) table_.key().reps.push_back(s[from + k]);
      }
    }
  }

  // Interns every string of `other`; returns the id here of each of its ids.
  std::vector<uint32_t> Merge(const ByteInterner& other) {
    const BigVector<std::string_view>& theirs = other.table_.key().reps;
    std::vector<uint32_t> ids(theirs.size());
    InternBatch(theirs.data(), ids.size(), ids.data());
    return ids;
  }

  BigVector<std::string_view> TakeReps() { return std::move(table_.key().reps); }

 private:
  InternTable<TokenKey> table_;
};

}  // namespace tv
