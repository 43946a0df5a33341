// The words of a load as one value: what a split (SplitWords, SplitTokens)
// builds from the store's phrases and the store adopts whole
// (TPhraseStore::AdoptWords). A split reads the store and writes only its
// word set; the store never holds half of one.
//
// Ownership: the set owns its arrays and the bytes of the token texts that
// are no substring of a phrase (class_bytes). Every other view points into
// the phrases of the store it was split from, so a set is valid for that
// store until its next load.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/bigalloc.h"

namespace tv {

// One word as the sort moves it: 8 bytes, so that the sort moves little and
// the array touches little new memory. Its phrase and its text are found
// again from its place (see WordSet).
struct WordRef {
  uint32_t key;    // the rank of the word's key in the order: the sort's key
  uint32_t place;
};

// The text of an option token class: a view, left unset (trivial) where a
// big array of them is made, so that only what is written is touched.
struct ClassText {
  const char* data;
  size_t size;
  std::string_view View() const { return std::string_view(data, size); }
};

// Plain words, and option tokens placed by their offset, have their text in
// the phrase, found from the place; other single option tokens (token_class
// not empty) have a class each, whose text is class_text; n-grams have
// their text by place (gram_size not empty, or gram_words > 1).
struct WordSet {
  // The words in phrase order (BuildGroups sorts them in place).
  BigVector<WordRef> words;
  // Places are offsets in the store's file buffer (plain words of packed
  // lines, a buffer under 4 GiB), or else each word's 0-based index in
  // phrase order.
  bool offset_places = false;
  // Offset places of option tokens of the letters rule (TTokenRule::kWords):
  // a word ends where that rule ends it, not at the next space.
  bool letter_tokens = false;
  // Places as indexes only: of each loaded phrase, the place of its first
  // word; a phrase without words has the place its next word would have.
  BigVector<uint32_t> first_word;
  // Plain words with places as indexes: the start in its phrase of the word
  // at each place that is a multiple of kWordStride, so that finding a
  // word's text scans at most kWordStride words.
  static constexpr uint32_t kWordStride = 32;
  BigVector<uint32_t> word_start;
  // Single option tokens placed by index only (empty otherwise): the class
  // of each token by place.
  BigVector<uint32_t> token_class;
  // The text of each token class, or each joined text of n-grams: a view
  // into a phrase or into class_bytes.
  BigVector<ClassText> class_text;
  std::vector<char> class_bytes;  // its data never moves
  // N-grams only (empty otherwise): the text of the n-gram at each place is
  // gram_size[place] bytes from gram_base + gram_at[place], or where
  // gram_base is null from the start of its phrase + gram_at[place]; where
  // gram_size[place] is kJoinedGram (its parts do not stand one space apart
  // in the phrase, or it is that long), class_text[gram_at[place]].
  static constexpr uint16_t kJoinedGram = 0xFFFF;
  BigVector<uint32_t> gram_at;
  BigVector<uint16_t> gram_size;
  const char* gram_base = nullptr;
  // N-grams of plain words placed by offset (gram_words > 1): the text at a
  // place is gram_words words one space apart, unless the place is
  // joined_place[i] (ascending), whose text is class_text[joined_text[i]].
  int gram_words = 0;
  BigVector<uint32_t> joined_place, joined_text;
  // N-grams ranked by their parts' ranks (empty otherwise, and once the
  // groups are built): how many words have each key, up to kCountMost,
  // which stands for that many or more. BuildGroups orders only the words
  // whose key may be frequent enough for a group.
  static constexpr uint16_t kCountMost = 0xFFFF;
  BigVector<uint16_t> key_counts;
};

}  // namespace tv
