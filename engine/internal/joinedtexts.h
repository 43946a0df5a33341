// JoinedTexts: the texts of n-grams whose words do not stand one space apart
// in their line, for the two splits that make n-grams (SplitTokens,
// SplitWordGrams). For the engine's own files only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/wordset.h"

namespace tv {

// One chunk's joined texts, each distinct text kept once. Not for use by
// two threads at once.
class JoinedTexts {
 public:
  // Returns the id of `text` here (dense from 0, in order of first
  // appearance), adding it when new. Cost: a hash of `text`, and a copy of
  // it when new.
  uint32_t Id(std::string_view text) {
    const auto it = id_.find(text);
    if (it != id_.end()) return it->second;
    texts_.emplace_back(text);
    return id_.emplace(texts_.back(), static_cast<uint32_t>(texts_.size() - 1)).first->second;
  }
  size_t size() const { return texts_.size(); }

  // Sets set->class_bytes and set->class_text to the texts of chunks[0],
  // then of chunks[1], ...: chunk c's id i is class i plus the texts of the
  // chunks before it. Cost: O(bytes of the texts).
  static void Into(const std::vector<JoinedTexts>& chunks, WordSet* set) {
    size_t bytes = 0, count = 0;
    for (const JoinedTexts& c : chunks) {
      for (const std::string& t : c.texts_) bytes += t.size();
      count += c.size();
    }
    set->class_bytes.resize(bytes);
    set->class_text.resize(count);
    size_t at = 0, id = 0;
    for (const JoinedTexts& c : chunks) {
      for (const std::string& t : c.texts_) {
        std::copy(t.begin(), t.end(), set->class_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        set->class_text[id++] = ClassText{set->class_bytes.data() + at, t.size()};
        at += t.size();
      }
    }
  }

 private:
  std::deque<std::string> texts_;                       // never moved: the keys below view them
  std::unordered_map<std::string_view, uint32_t> id_;  // of each text
};

}  // namespace tv
