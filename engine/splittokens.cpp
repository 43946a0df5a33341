// SplitTokens: the phrases cut into option tokens, keyed and ranked for the
// one sort, on two threads where the list is big.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "engine/internal/chunks.h"
#include "engine/internal/tokeninterners.h"
#include "engine/internal/tokenscan.h"
#include "engine/internbatch.h"
#include "engine/tokens.h"
#include "platform/errors.h"
#include "platform/parallel.h"

namespace tv {
namespace {

// Below this many distinct tokens, work stays on one thread.
constexpr size_t kParallelKeys = size_t{1} << 16;

// Returns the rank of each of n items under `less` (a strict weak order):
// equal items share a rank, ranks count from 0 up. Cost: O(n log n).
template <class Less>
std::vector<uint32_t> Ranks(size_t n, Less less) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), less);
  std::vector<uint32_t> rank(n);
  uint32_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && less(order[i - 1], order[i])) ++r;
    rank[order[i]] = r;
  }
  return rank;
}

}  // namespace

WordSet SplitTokens(const TPhraseStore& store, const GroupingOptions& options) {
  WordSet set;
  const int phrases = store.LoadedCount();
  const TTokenRule rule = options.tokens;

  // One chunk of phrases a thread. A phrase of b bytes holds at most
  // (b + 1) / 2 tokens (one separator at least between two), or b
  // dictionary tokens (which may touch): each chunk gets that much room, of
  // which only what is used is ever touched.
  const PhraseChunks chunked = ChunkPhrases(store);
  if (chunked.too_long) throw TooManyWords();
  const int chunks = chunked.count;
  const int* const first = chunked.first;
  std::vector<size_t> base(chunks + 1, 0);  // chunk c writes from words[base[c]]
  for (int c = 0; c < chunks; ++c) {
    const size_t phrases_in = static_cast<size_t>(first[c + 1] - first[c]);
    base[c + 1] = base[c] + 1 +
                  (rule == TTokenRule::kDictionary ? chunked.bytes[c] : (chunked.bytes[c] + phrases_in) / 2);
  }

  // Tokens with the class of their bytes in `key` and, until the end, their
  // phrase (1-based) in `place`; their start in the phrase in `offset`.
  BigVector<WordRef>& words = set.words;
  words.resize(base[chunks]);
  BigVector<uint32_t> offset(base[chunks]);
  std::vector<ByteInterner> interners(chunks);
  std::vector<size_t> count(chunks, 0);
  // The tokens that will remain, counted as the phrases are split: each
  // phrase of t kept tokens gives max(0, t - n + 1) of them (n-grams of n).
  std::atomic<size_t> remaining{0};
  std::atomic<bool> too_many{false};
  const size_t joins = static_cast<size_t>(options.ngram - 1);
  RunOnThreads(chunks, [&](int c) {
    ByteInterner& interner = interners[c];
    // One table of about the size the vocabulary of a chunk this long needs.
    interner.Reserve(std::min<size_t>((base[c + 1] - base[c]) / 4, size_t{3} << 16));
    WordRef* const out = words.data() + base[c];
    uint32_t* const out_offset = offset.data() + base[c];
    size_t m = 0;
    TokenKeys filter(options);
    const bool can_drop = filter.CanDrop();
    std::vector<char> dropped;  // by class of this chunk's interner
    std::string scratch;
    size_t done = 0;          // remaining tokens of the finished phrases
    size_t in_phrase = 0;     // kept tokens of the current phrase
    uint32_t phrase = 0;      // the current phrase
    size_t published = 0;     // of done + the current phrase's, in `remaining`
    bool stop = false;
    // After each batch: drop the tokens of dropped classes (the batch holds
    // the last n slots), count what remains, stop past the limit.
    const auto after = [&](const std::string_view* tokens, const uint32_t* ids, size_t n) {
      size_t w = m - n;
      if (can_drop) {
        for (size_t b = 0, i = m - n; b < n; ++b, ++i) {
          if (ids[b] == dropped.size()) dropped.push_back(filter.Drops(tokens[b], &scratch) ? 1 : 0);
          out[w] = out[i];  // kept or not: no branch to mispredict
          out_offset[w] = out_offset[i];
          w += dropped[ids[b]] ^ 1;
        }
      } else {
        w = m;
      }
      for (size_t i = m - n; i < w; ++i) {
        if (out[i].place != phrase) {
          done += in_phrase > joins ? in_phrase - joins : 0;
          in_phrase = 0;
          phrase = out[i].place;
        }
        ++in_phrase;
      }
      m = w;
      const size_t now = done + (in_phrase > joins ? in_phrase - joins : 0);
      if (remaining.fetch_add(now - published, std::memory_order_relaxed) + (now - published) >
          static_cast<size_t>(kMaxWords)) {
        too_many.store(true, std::memory_order_relaxed);
      }
      published = now;
      stop = too_many.load(std::memory_order_relaxed);
    };
    InternBatch batch(
        [&interner](const std::string_view* tokens, size_t n, uint32_t* ids) {
          interner.InternBatch(tokens, n, ids);
        },
        after);
    TokenScanner scanner(rule);
    for (int k = first[c]; k < first[c + 1] && !stop; ++k) {
      const std::string_view phrase_text = store.Phrase(k);
      const size_t n = phrase_text.size();
      scanner.Start(phrase_text.data(), n);
      size_t end = 0;
      for (size_t pos = scanner.Next(&end); pos < n && !stop; pos = scanner.Next(&end)) {
        out_offset[m] = static_cast<uint32_t>(pos);
        out[m] = WordRef{0, static_cast<uint32_t>(k)};
        batch.Add(phrase_text.substr(pos, end - pos), &out[m++].key);
      }
    }
    batch.Flush();
    count[c] = m;
  });
  if (too_many.load()) throw TooManyWords();
  const std::vector<uint32_t> merged =
      chunks == 2 ? interners[0].Merge(interners[1]) : std::vector<uint32_t>();
  interners.resize(1);
  std::vector<std::string_view> text = interners[0].TakeReps();
  const size_t classes = text.size();

  // The key of each class, or none for a dropped one; threads share the
  // classes, each with its own stemmer.
  const int key_threads = WorkThreads(classes, kParallelKeys, 2);
  std::vector<std::string> key_bytes(key_threads);
  std::vector<uint32_t> key_at(classes), key_len(classes);
  std::vector<char> kept(classes, 0);
  RunOnThreads(key_threads, [&](int t) {
    TokenKeys keys(options);
    std::string key;
    const size_t from = classes * t / key_threads, to = classes * (t + 1) / key_threads;
    for (size_t id = from; id < to; ++id) {
      if (!keys.Key(text[id], &key)) continue;
      kept[id] = 1;
      key_at[id] = static_cast<uint32_t>(key_bytes[t].size());
      key_len[id] = static_cast<uint32_t>(key.size());
      key_bytes[t] += key;
    }
  });
  std::vector<std::string_view> keys(classes);
  for (int t = 0; t < key_threads; ++t) {
    for (size_t id = classes * t / key_threads; id < classes * (t + 1) / key_threads; ++id) {
      if (kept[id]) keys[id] = std::string_view(key_bytes[t]).substr(key_at[id], key_len[id]);
    }
  }
  Release(key_at);
  Release(key_len);

  // The second chunk's tokens take their class in the merged numbering
  // (dropped tokens went during the split). Then the chunks close up.
  if (chunks == 2) {
    WordRef* const w = words.data() + base[1];
    for (size_t i = 0; i < count[1]; ++i) w[i].key = merged[w[i].key];
    MoveDown(words.data() + count[0], words.data() + base[1], count[1]);
    MoveDown(offset.data() + count[0], offset.data() + base[1], count[1]);
  }
  size_t total = chunks == 2 ? count[0] + count[1] : count[0];

  // Byte order of the keys; equal keys share a rank.
  const auto key_less = [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; };
  std::vector<uint32_t> rank;
  if (options.ngram == 1) {
    rank = Ranks(classes, key_less);
  } else {
    // N-grams of the remaining tokens of each phrase. Each thread interns
    // the n-grams of one half of the hashes, in a table of its own.
    const size_t n = static_cast<size_t>(options.ngram);
    size_t most = 0;  // n-grams there are, at most as many classes
    for (size_t i = 0; i < total;) {
      size_t j = i;
      while (j < total && words[j].place == words[i].place) ++j;
      most += j - i >= n ? j - i - n + 1 : 0;
      i = j;
    }
    std::vector<uint32_t> length(classes);  // of each token class: small, for the cache
    for (size_t id = 0; id < classes; ++id) length[id] = static_cast<uint32_t>(text[id].size());
    const int gram_threads = WorkThreads(most, kParallelKeys, 2);
    BigVector<uint32_t> gram_class(most);  // n-gram g's class in its thread, the thread in bit 31
    struct Classes {
      std::vector<std::string_view> text;
      std::vector<std::pair<uint32_t, std::string>> joined;  // texts that are no substring
      BigVector<uint32_t> parts;                             // n per class
    };
    std::vector<Classes> found(gram_threads);
    RunOnThreads(gram_threads, [&](int t) {
      Classes& mine = found[t];
      PartsInterner interner(most / gram_threads + most / 64);
      // Thread 0's lists take thread 1's after it: room for all; only what
      // is used is touched.
      mine.text.reserve(t == 0 ? most : most / gram_threads + most / 64);
      if (t == 0) mine.parts.reserve(most * n);
      struct Pending {
        size_t s, g;
        uint32_t parts[3];
        uint64_t hash;
      };
      constexpr size_t kBatch = 64;
      Pending pending[kBatch];
      size_t npending = 0;
      const auto flush = [&] {
        for (size_t b = 0; b < npending; ++b) {
          const Pending& e = pending[b];
          bool added = false;
          const uint32_t id = interner.Find(e.parts, e.hash, &added);
          gram_class[e.g] = id | static_cast<uint32_t>(t) << 31;
          if (!added) continue;
          const size_t s = e.s;
          const std::string_view phrase = store.Phrase(static_cast<int>(words[s].place));
          bool plain = true;  // the parts one space apart in the phrase
          for (size_t q = s; q + 1 < s + n; ++q) {
            const size_t after = offset[q] + length[words[q].key];
            plain = plain && offset[q + 1] == after + 1 && phrase[after] == ' ';
          }
          const size_t last_end = offset[s + n - 1] + length[words[s + n - 1].key];
          if (plain) {
            mine.text.push_back(phrase.substr(offset[s], last_end - offset[s]));
          } else {
            std::string joined(text[words[s].key]);
            for (size_t q = s + 1; q < s + n; ++q) (joined += ' ') += text[words[q].key];
            mine.joined.emplace_back(id, std::move(joined));
            mine.text.emplace_back();
          }
          for (size_t q = 0; q < n; ++q) mine.parts.push_back(e.parts[q]);
        }
        npending = 0;
      };
      size_t g = 0;
      for (size_t i = 0; i < total;) {
        size_t j = i;
        while (j < total && words[j].place == words[i].place) ++j;
        for (size_t s = i; s + n <= j; ++s, ++g) {
          Pending& e = pending[npending];
          e.parts[0] = words[s].key;
          e.parts[1] = words[s + 1].key;
          e.parts[2] = n == 3 ? words[s + 2].key : 0;
          e.hash = PartsInterner::Hash(e.parts);
          if (gram_threads == 2 && static_cast<int>(e.hash >> 63) != t) continue;
          interner.Prefetch(e.hash);
          e.s = s;
          e.g = g;
          if (++npending == kBatch) flush();
        }
        i = j;
      }
      flush();
    });
    // One numbering of the classes, thread 0's first; the n-grams replace
    // the tokens in place (n-gram g comes from token s >= g).
    const uint32_t first_of_1 = static_cast<uint32_t>(found[0].text.size());
    {
      size_t g = 0;
      for (size_t i = 0; i < total;) {
        size_t j = i;
        while (j < total && words[j].place == words[i].place) ++j;
        for (size_t s = i; s + n <= j; ++s, ++g) {
          const uint32_t c = gram_class[g];
          words[g] = WordRef{c >> 31 ? first_of_1 + (c & 0x7FFFFFFFu) : c, words[s].place};
        }
        i = j;
      }
    }
    Release(gram_class);
    std::vector<std::string_view> ngram_text = std::move(found[0].text);
    BigVector<uint32_t> parts = std::move(found[0].parts);
    std::vector<std::pair<uint32_t, std::string>> joined = std::move(found[0].joined);
    if (gram_threads == 2) {
      ngram_text.insert(ngram_text.end(), found[1].text.begin(), found[1].text.end());
      parts.insert(parts.end(), found[1].parts.begin(), found[1].parts.end());
      for (auto& [id, t] : found[1].joined) joined.emplace_back(first_of_1 + id, std::move(t));
    }
    found.clear();
    total = most;
    size_t joined_bytes = 0;
    for (const auto& [id, t] : joined) joined_bytes += t.size();
    set.class_bytes.resize(joined_bytes);
    size_t at = 0;
    for (const auto& [id, t] : joined) {
      std::memcpy(set.class_bytes.data() + at, t.data(), t.size());
      ngram_text[id] = std::string_view(set.class_bytes.data() + at, t.size());
      at += t.size();
    }

    // No key holds a space (no token does, and folding and stemming make
    // none), so the joined keys compare as their parts do, each but the
    // last followed by its space. A stem with a space falls back to
    // comparing the joined keys.
    const size_t ngrams = ngram_text.size();
    bool space_in_key = false;
    for (size_t id = 0; id < classes && !space_in_key; ++id) {
      space_in_key = kept[id] && keys[id].find(' ') != std::string_view::npos;
    }
    if (!space_in_key) {
      const auto spaced_less = [&](uint32_t a, uint32_t b) {
        const size_t m = std::min(keys[a].size(), keys[b].size());
        const int c = m == 0 ? 0 : std::memcmp(keys[a].data(), keys[b].data(), m);
        if (c != 0) return c < 0;
        if (keys[a].size() == keys[b].size()) return false;
        // One is a prefix of the other; the shorter one continues with a space.
        return keys[a].size() < keys[b].size() ? ' ' < static_cast<unsigned char>(keys[b][m])
                                                : static_cast<unsigned char>(keys[a][m]) < ' ';
      };
      std::vector<uint32_t> plain, spaced;
      const int rankers = UsableCores() > 1 ? 2 : 1;
      RunOnThreads(rankers, [&](int t) {
        if (t == 0) spaced = Ranks(classes, spaced_less);
        if (t == rankers - 1) plain = Ranks(classes, key_less);
      });
      // A counting sort by the first part's rank, then each bucket sorted
      // by the rest of the parts' ranks; the buckets are shared by the
      // threads.
      struct Rest {
        uint64_t rest;
        uint32_t id;
      };
      std::vector<uint32_t> start(classes + 2, 0);  // bucket b holds order[start[b], start[b + 1])
      for (size_t id = 0; id < ngrams; ++id) ++start[spaced[parts[id * n]] + 1];
      for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      BigVector<Rest> order(ngrams);
      {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t id = 0; id < ngrams; ++id) {
          const uint32_t* q = &parts[id * n];
          const uint64_t rest = n == 2 ? plain[q[1]] : uint64_t{spaced[q[1]]} << 32 | plain[q[2]];
          order[fill[spaced[q[0]]]++] = Rest{rest, static_cast<uint32_t>(id)};
        }
      }
      const int halves = WorkThreads(ngrams, kParallelKeys, 2);
      size_t middle = 0;  // the first bucket of the second thread
      while (middle < classes && (halves == 1 || start[middle] < ngrams / 2)) ++middle;
      RunOnThreads(halves, [&](int h) {
        const size_t from = h == 0 ? 0 : middle, to = h + 1 == halves ? classes : middle;
        for (size_t b = from; b < to; ++b) {
          std::sort(order.begin() + start[b], order.begin() + start[b + 1],
                    [](const Rest& x, const Rest& y) { return x.rest < y.rest; });
        }
      });
      rank.assign(ngrams, 0);
      uint32_t r = 0;
      for (size_t b = 0; b < classes; ++b) {
        for (size_t i = start[b]; i < start[b + 1]; ++i) {
          if (i > 0 && (i == start[b] || order[i].rest != order[i - 1].rest)) ++r;
          rank[order[i].id] = r;
        }
      }
    } else {
      std::vector<std::string> joined_keys(ngrams);
      for (size_t id = 0; id < ngrams; ++id) {
        for (size_t q = 0; q < n; ++q) {
          if (q > 0) joined_keys[id] += ' ';
          joined_keys[id] += keys[parts[id * n + q]];
        }
      }
      rank = Ranks(ngrams, [&](uint32_t a, uint32_t b) { return joined_keys[a] < joined_keys[b]; });
    }
    text = std::move(ngram_text);
  }
  if (total > static_cast<size_t>(kMaxWords)) throw TooManyWords();

  // Each phrase's first token; then the sort's key becomes the rank and the
  // token's place its index, while its class, for its text, moves to the
  // array `offset` held (no longer needed).
  BigVector<uint32_t>& first_word = set.first_word;
  first_word.resize(static_cast<size_t>(phrases));
  for (size_t i = 0, k = 1; k <= static_cast<size_t>(phrases); ++k) {
    while (i < total && words[i].place < k) ++i;
    first_word[k - 1] = static_cast<uint32_t>(i);
  }
  BigVector<uint32_t>& token_class = offset;
  RunOnThreads(chunks, [&](int c) {
    const size_t from = total * c / chunks, to = total * (c + 1) / chunks;
    for (size_t i = from; i < to; ++i) {
      token_class[i] = words[i].key;
      words[i] = WordRef{rank[words[i].key], static_cast<uint32_t>(i)};
    }
  });
  words.resize(total);
  token_class.resize(total);
  set.token_class = std::move(token_class);
  set.class_text = std::move(text);
  return set;
}

}  // namespace tv
