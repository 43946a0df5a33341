// SplitWordGrams: pairs and triples of the plain words, formed in place of
// the words and ranked by their parts' ranks.
#include "engine/internal/wordgrams.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/internal/chunks.h"
#include "engine/internal/joinedtexts.h"
#include "engine/internal/rankgrams.h"
#include "engine/spaces.h"
#include "platform/parallel.h"

namespace tv {

std::optional<WordSet> SplitWordGrams(const TPhraseStore& store, int ngram) {
  const size_t n = static_cast<size_t>(ngram);
  // A phrase of w words gives max(0, w - n + 1) n-grams: at most n - 1
  // words a phrase are more than its n-grams.
  bool low_byte = false;
  WordSet set = SplitWords(store, kMaxWords + (n - 1) * static_cast<size_t>(store.LoadedCount()), &low_byte);
  if (low_byte) return std::nullopt;
  BigVector<WordRef>& words = set.words;
  const size_t total = words.size();
  const char* const file = store.FileBytes();

  // One chunk of phrases a thread, its words where they lie.
  const PhraseChunks chunked = ChunkPhrases(store);
  const int chunks = chunked.count;
  const int* const first = chunked.first;
  size_t word_base[3] = {0, total, total};
  if (chunks == 2) {
    const uint32_t second = static_cast<uint32_t>(store.Phrase(first[1]).data() - file);
    word_base[1] = static_cast<size_t>(
        std::partition_point(words.begin(), words.end(), [second](const WordRef& w) { return w.place < second; }) -
        words.begin());
  }

  // Each n-gram in place of its first word: its first and second part's
  // ranks (a triple's third in `third`), its first word's place in `at`
  // until it is ranked. Where more than one space stands between its words,
  // its text is its words joined by one, made once for each distinct text
  // in each chunk. Then the second chunk's close up.
  BigVector<uint32_t> at(total), third(n == 3 ? total : 0);
  struct Formed {
    size_t grams = 0;
    uint32_t ranks = 0;                 // above each part's rank
    std::vector<uint32_t> place, text;  // of each joined n-gram, in order
  };
  std::vector<Formed> formed(chunks);
  std::vector<JoinedTexts> joined_texts(chunks);
  RunOnThreads(chunks, [&](int c) {
    WordRef* const w = words.data() + word_base[c];
    const size_t count = word_base[c + 1] - word_base[c];
    uint32_t* const at_of = at.data() + word_base[c];
    uint32_t* const third_of = third.data() + (n == 3 ? word_base[c] : 0);
    Formed& f = formed[c];
    std::string joined;
    size_t g = 0;
    for (size_t i = 0, k = static_cast<size_t>(first[c]); k < static_cast<size_t>(first[c + 1]); ++k) {
      const std::string_view phrase = store.Phrase(static_cast<int>(k));
      const uint32_t start = static_cast<uint32_t>(phrase.data() - file);
      const uint32_t end = start + static_cast<uint32_t>(phrase.size());
      size_t j = i;
      for (; j < count && w[j].place < end; ++j) f.ranks = std::max(f.ranks, w[j].key + 1);
      for (size_t s = i; s + n <= j; ++s, ++g) {
        // A word ends just before the spaces in front of the next one.
        bool plain = true;
        for (size_t q = s + 1; q < s + n; ++q) plain = plain && file[w[q].place - 2] != ' ';
        if (!plain) {
          joined.clear();
          for (size_t q = s; q < s + n; ++q) {
            const size_t at = w[q].place - start;
            if (q > s) joined += ' ';
            joined.append(phrase.substr(at, FindSpace(phrase.data(), at, phrase.size()) - at));
          }
          f.place.push_back(w[s].place);
          f.text.push_back(joined_texts[c].Id(joined));
        }
        if (n == 3) third_of[g] = w[s + 2].key;
        at_of[g] = w[s].place;
        w[g] = WordRef{w[s].key, w[s + 1].key};
      }
      i = j;
    }
    f.grams = g;
  });
  const size_t grams = chunks == 2 ? formed[0].grams + formed[1].grams : formed[0].grams;
  if (grams > static_cast<size_t>(kMaxWords)) throw TooManyWords();
  const uint32_t ranks = chunks == 2 ? std::max(formed[0].ranks, formed[1].ranks) : formed[0].ranks;
  if (chunks == 2) {
    const size_t before = formed[0].grams, second = formed[1].grams;
    MoveDown(words.data() + before, words.data() + word_base[1], second);
    MoveDown(at.data() + before, at.data() + word_base[1], second);
    if (n == 3) MoveDown(third.data() + before, third.data() + word_base[1], second);
    const uint32_t ids = static_cast<uint32_t>(joined_texts[0].size());
    for (uint32_t& id : formed[1].text) id += ids;
  }
  ShrinkTo(words, grams);
  ShrinkTo(at, grams);
  if (n == 3) ShrinkTo(third, grams);

  // The joined texts, and the places that have one (in file order).
  JoinedTexts::Into(joined_texts, &set);
  Release(joined_texts);
  for (const Formed& f : formed) {
    set.joined_place.insert(set.joined_place.end(), f.place.begin(), f.place.end());
    set.joined_text.insert(set.joined_text.end(), f.text.begin(), f.text.end());
  }
  Release(formed);

  // Ranks are dense from 0: each is its own position among the first parts.
  // The last part is in `place` until the n-grams are ranked; then each
  // takes its place again.
  const int threads = WorkThreads(grams, size_t{1} << 16, 2);
  const auto same = [](uint32_t x) { return x; };
  const auto last_rank = [&](uint32_t g) { return words[g].place; };
  const auto ahead = [&](uint32_t g) { __builtin_prefetch(&words[g]); };
  AssignZeros(set.key_counts, grams);
  if (n == 2) {
    RankGrams(words.data(), grams, ranks, ranks, threads, same, same, same, last_rank, ahead, same,
              set.key_counts.data(), /*in_pieces=*/true);
  } else {
    const uint32_t pairs = RankGrams(words.data(), grams, ranks, ranks, threads, same, same, same, last_rank, ahead,
                                     [&](uint32_t g) { return third[g]; });
    Release(third);
    RankGrams(words.data(), grams, pairs, ranks, threads, same, same, same, last_rank, ahead, same,
              set.key_counts.data(), /*in_pieces=*/true);
  }
  RunOnThreads(threads, [&](int t) {
    for (size_t g = grams * t / threads; g < grams * (t + 1) / threads; ++g) words[g].place = at[g];
  });
  set.gram_words = ngram;
  return set;
}

}  // namespace tv
