// SplitTokens: the phrases cut into option tokens, keyed and ranked for the
// one sort, on two threads where the list is big.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "engine/internal/chunks.h"
#include "engine/internal/joinedtexts.h"
#include "engine/internal/rankgrams.h"
#include "engine/internal/tokeninterners.h"
#include "engine/internal/tokenscan.h"
#include "engine/internal/wordgrams.h"
#include "engine/internbatch.h"
#include "engine/tokens.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/simd.h"

namespace tv {
namespace {

// Below this many distinct tokens, work stays on one thread.
constexpr size_t kParallelKeys = size_t{1} << 16;

// Returns the first 8 bytes of s, then a space where s is shorter and
// `spaced`, then zero bytes, as a number in the order of those bytes: two
// strings whose heads differ are in the order of their heads (as s + ' '
// when spaced). Cost: O(1).
uint64_t Head(std::string_view s, bool spaced) {
  unsigned char bytes[8] = {};
  const size_t m = std::min<size_t>(s.size(), 8);
  if (m > 0) std::memcpy(bytes, s.data(), m);
  if (spaced && m < 8) bytes[m] = ' ';
  uint64_t x;
  std::memcpy(&x, bytes, 8);
  return __builtin_bswap64(x);
}

// Returns the rank of each of n items under `less` (a strict weak order):
// equal items share a rank, ranks count from 0 up. head(i) is item i's
// Head, in the same order as `less` where two heads differ: the sort
// compares the heads and calls `less` only on a tie. Sets *sorted, when
// given, to the items in that order. Cost: O(n log n), 16 bytes an item.
template <class HeadOf, class Less>
std::vector<uint32_t> Ranks(size_t n, HeadOf head, Less less, std::vector<uint32_t>* sorted = nullptr) {
  struct Item {
    uint64_t head;
    uint32_t id;
  };
  BigVector<Item> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = Item{head(static_cast<uint32_t>(i)), static_cast<uint32_t>(i)};
  const auto before = [&less](const Item& a, const Item& b) {
    return a.head != b.head ? a.head < b.head : less(a.id, b.id);
  };
  std::sort(items.begin(), items.end(), before);
  std::vector<uint32_t> rank(n);
  uint32_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && before(items[i - 1], items[i])) ++r;
    rank[items[i].id] = r;
  }
  if (sorted != nullptr) {
    sorted->resize(n);
    for (size_t i = 0; i < n; ++i) (*sorted)[i] = items[i].id;
  }
  return rank;
}

// Calls fn(k, phrase k, start, end) for each token of the phrases [from,
// to) of `store` under `rule`, in order, until fn returns false; the masks
// at level kLevel. Cost: the scanner's, O(bytes / 64 + tokens) for kSpaces
// and for kWords on ASCII letters and digits.
template <Simd kLevel, class Fn>
void ScanPhrasesAt(const TPhraseStore& store, int from, int to, TTokenRule rule, Fn& fn) {
  TokenScannerAt<kLevel> scanner(rule);
  for (int k = from; k < to; ++k) {
    const std::string_view phrase = store.Phrase(k);
    const size_t n = phrase.size();
    scanner.Start(phrase.data(), n);
    size_t end = 0;
    for (size_t pos = scanner.Next(&end); pos < n; pos = scanner.Next(&end)) {
      if (!fn(k, phrase, pos, end)) return;
    }
  }
}

// ScanPhrasesAt at the chosen level; fn (and what it calls inline) is
// compiled for that level.
template <class Fn>
void ScanPhrases(const TPhraseStore& store, int from, int to, TTokenRule rule, Fn& fn) {
  AtChosenSimd([&]<Simd kLevel>() { ScanPhrasesAt<kLevel>(store, from, to, rule, fn); });
}

// Returns the number of tokens of the phrases [from, to) of `store` under
// `rule`, kSpaces or kWords, at the chosen level. Changes nothing.
// Cost: O(bytes / 64), and a scan of the phrases with joiners or bytes
// above 127 (CountWordsTokens).
size_t CountTokens(const TPhraseStore& store, int from, int to, TTokenRule rule) {
  return AtChosenSimd([&]<Simd kLevel>() {
    size_t count = 0;
    for (int k = from; k < to; ++k) {
      const std::string_view phrase = store.Phrase(k);
      count += rule == TTokenRule::kSpaces ? CountWords<kLevel>(phrase.data(), phrase.size())
                                           : CountWordsTokens<kLevel>(phrase.data(), phrase.size());
    }
    return count;
  });
}

// The keys of one chunk's token classes, by the class's id in its
// interner: the key of class id is bytes[start[id], start[id + 1]), empty
// for a dropped class, whose bit is set in `dropped`.
struct ClassKeys {
  BigVector<char> bytes;
  BigVector<size_t> start{0};
  std::vector<uint64_t> dropped;
  // The kept classes in the byte order of their keys, each with its key's
  // Head.
  struct Sorted {
    uint64_t head;
    uint32_t id;
  };
  BigVector<Sorted> sorted;

  std::string_view Key(uint32_t id) const {
    return std::string_view(bytes.data() + start[id], start[id + 1] - start[id]);
  }
  bool Dropped(uint32_t id) const { return dropped[id / 64] >> (id % 64) & 1; }
  // Whether sorted item a's key comes before b's, of `other`.
  bool Before(const Sorted& a, const ClassKeys& other, const Sorted& b) const {
    return a.head != b.head ? a.head < b.head : Key(a.id) < other.Key(b.id);
  }
};

// Sets keys->sorted to the kept classes of *keys in the byte order of
// their keys (equal keys in any order). Cost: O(k log k) for k kept
// classes, 16 bytes each.
void SortClasses(ClassKeys* keys) {
  BigVector<ClassKeys::Sorted>& items = keys->sorted;
  const uint32_t classes = static_cast<uint32_t>(keys->start.size() - 1);
  items.reserve(classes);
  for (uint32_t id = 0; id < classes; ++id) {
    if (!keys->Dropped(id)) items.push_back(ClassKeys::Sorted{Head(keys->Key(id), false), id});
  }
  // By the heads, then each run of one head by the keys.
  std::sort(items.begin(), items.end(),
            [](const ClassKeys::Sorted& a, const ClassKeys::Sorted& b) { return a.head < b.head; });
  for (size_t i = 0, j; i < items.size(); i = j) {
    for (j = i + 1; j < items.size() && items[j].head == items[i].head;) ++j;
    if (j - i > 1) {
      std::sort(items.begin() + i, items.begin() + j, [keys](const ClassKeys::Sorted& a, const ClassKeys::Sorted& b) {
        return keys->Key(a.id) < keys->Key(b.id);
      });
    }
  }
}

// Returns, for each of `n` chunks' keys (1 or 2, each sorted), the rank of
// each of its kept classes among the keys of all: equal keys share a rank,
// ranks count from 0 in byte order. A dropped class's rank is unspecified.
// Cost: O(kept classes) comparisons of heads, and of keys on equal heads.
std::vector<std::vector<uint32_t>> MergeRanks(const ClassKeys* keys, int n) {
  std::vector<std::vector<uint32_t>> rank(n);
  for (int c = 0; c < n; ++c) rank[c].resize(keys[c].start.size() - 1);
  const ClassKeys& x = keys[0];
  const ClassKeys& y = n == 2 ? keys[1] : keys[0];
  const size_t xs = x.sorted.size(), ys = n == 2 ? y.sorted.size() : 0;
  uint32_t r = 0;
  const ClassKeys* last_of = nullptr;  // the keys and item ranked last
  ClassKeys::Sorted last{};
  for (size_t i = 0, j = 0; i < xs || j < ys;) {
    const bool from_x = j == ys || (i < xs && !y.Before(y.sorted[j], x, x.sorted[i]));
    const ClassKeys& of = from_x ? x : y;
    const ClassKeys::Sorted item = from_x ? x.sorted[i++] : y.sorted[j++];
    if (last_of != nullptr && last_of->Before(last, of, item)) ++r;
    (from_x ? rank[0] : rank[1])[item.id] = r;
    last_of = &of;
    last = item;
  }
  return rank;
}

}  // namespace

WordSet SplitTokens(const TPhraseStore& store, const GroupingOptions& options) {
  // N-grams of the plain words in packed lines are made from the words'
  // split, placed as the words are.
  GroupingOptions parts = options;
  parts.ngram = 1;
  if (options.ngram > 1 && !parts.ChangesTokens() && store.LinesPacked()) {
    if (std::optional<WordSet> grams = SplitWordGrams(store, options.ngram)) return std::move(*grams);
  }
  WordSet set;
  const int phrases = store.LoadedCount();
  const TTokenRule rule = options.tokens;

  // Single tokens of a rule that ends a token by what follows it (not the
  // dictionaries') in packed lines are placed as plain words are, by their
  // offset in the file buffer: their text is found again from there.
  const bool at_offsets = options.ngram == 1 && rule != TTokenRule::kDictionary && store.LinesPacked();
  const char* const file = store.FileBytes();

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
  if (rule != TTokenRule::kDictionary && chunks == 2 && !at_offsets) {
    // The second chunk writes where the first one's tokens end (counted on
    // both threads first), so that closing up moves only what the first
    // one dropped: moving it by a bound's slack filled fresh pages.
    const int middle = first[0] + (first[1] - first[0]) / 2;
    size_t half[2];
    RunOnThreads(2, [&](int t) {
      half[t] = CountTokens(store, t == 0 ? first[0] : middle, t == 0 ? middle : first[1], rule);
    });
    base[1] = half[0] + half[1];
    base[2] = base[1] + 1 + (chunked.bytes[1] + static_cast<size_t>(first[2] - first[1])) / 2;
  }
  // What the threads split: at offsets, blocks of phrases that they take as
  // they come free (BlockPhrases), each written where its tokens go,
  // counted first; else their chunks, one each. Each thread keeps its own
  // table and keys.
  const bool in_blocks = at_offsets && chunks == 2;
  const PhraseBlocks blocked = BlockPhrases(store, chunked);
  const int units = in_blocks ? blocked.count : chunks;
  const std::vector<int> unit_first =  // unit u holds phrases [unit_first[u], unit_first[u + 1])
      in_blocks ? blocked.first : std::vector<int>(first, first + chunks + 1);
  std::vector<size_t> unit_base = base;  // and writes from words[unit_base[u]]
  if (in_blocks) {
    unit_base.assign(static_cast<size_t>(units) + 1, 0);
    ForEachBlock(chunks, units, [&](int, int u) {
      unit_base[u + 1] = CountTokens(store, unit_first[u], unit_first[u + 1], rule);
    });
    for (int u = 0; u < units; ++u) unit_base[u + 1] += unit_base[u];
    base[chunks] = unit_base[units];
  }
  BlockQueue queue(units);
  // Sets *u to thread t's next unit: a block from the queue, or its chunk
  // once.
  const auto take_unit = [&](int t, bool* taken_before, int* u) {
    if (in_blocks) return queue.Take(u);
    *u = t;
    return !std::exchange(*taken_before, true);
  };

  // Tokens with the class of their bytes in `key`; those not placed at
  // offsets have, until the end, their phrase (1-based) in `place` and
  // their start in the phrase in `offset`.
  BigVector<WordRef>& words = set.words;
  words.resize(base[chunks]);
  BigVector<uint32_t> offset(at_offsets ? 0 : base[chunks]);
  // At offsets a token's text is found again from its place, and its key
  // does not depend on the case of a to z: tokens that differ only in it
  // may share a class, and be keyed once.
  std::vector<ByteInterner> interners;
  for (int c = 0; c < chunks; ++c) interners.emplace_back(at_offsets);
  std::vector<ClassKeys> chunk_keys(chunks);  // filled at offsets only
  // Tokens kept in each unit (without blocks, in each chunk).
  std::vector<size_t> unit_count(static_cast<size_t>(units), 0);
  std::vector<int> owner(static_cast<size_t>(units), 0);           // the thread that split it
  // The tokens that will remain, counted as the phrases are split: each
  // phrase of t kept tokens gives max(0, t - n + 1) of them (n-grams of n).
  std::atomic<size_t> remaining{0};
  std::atomic<bool> too_many{false};
  const size_t joins = static_cast<size_t>(options.ngram - 1);
  RunOnThreads(chunks, [&](int c) {
    ByteInterner& interner = interners[c];
    // One table of about the size the vocabulary of a chunk this long needs.
    const size_t share = units == chunks ? base[c + 1] - base[c] : unit_base[units] / chunks;
    const size_t vocabulary = std::min<size_t>(share / 4, size_t{3} << 16);
    interner.Reserve(vocabulary);
    WordRef* out = nullptr;            // where the unit being split writes
    uint32_t* out_offset = nullptr;
    size_t m = 0;                      // its tokens so far
    TokenKeys filter(options);
    const bool can_drop = filter.CanDrop();
    // A bit by class of this chunk's interner, set for a dropped one: small,
    // for the cache, where a byte a class misses it on a big vocabulary.
    std::vector<uint64_t> dropped;
    size_t judged = 0;  // classes whose bit is known
    std::string scratch;
    size_t done = 0;          // remaining tokens of the finished phrases
    size_t in_phrase = 0;     // kept tokens of the current phrase
    uint32_t phrase = 0;      // the current phrase
    size_t published = 0;     // of done + the current phrase's, in `remaining`
    bool stop = false;
    // At offsets, each new class gets its key on this chunk's thread.
    ClassKeys& keyed = chunk_keys[c];
    if (at_offsets) {
      keyed.start.reserve(vocabulary + 1);
      keyed.bytes.reserve(vocabulary * 8);
    }
    // After each batch: judge the new classes (at offsets, key them), drop
    // the tokens of dropped classes (the batch holds the last n slots),
    // count what remains, stop past the limit.
    const auto after = [&](const std::string_view* tokens, const uint32_t* ids, size_t n) {
      size_t w = m - n;
      if (at_offsets || can_drop) {
        for (size_t b = 0; b < n; ++b) {
          if (ids[b] != judged) continue;  // a new class has the next id
          if (judged % 64 == 0) dropped.push_back(0);
          bool drop;
          if (at_offsets) {
            drop = !filter.Key(tokens[b], &scratch);
            if (!drop) keyed.bytes.insert(keyed.bytes.end(), scratch.begin(), scratch.end());
            keyed.start.push_back(keyed.bytes.size());
          } else {
            drop = filter.Drops(tokens[b], &scratch);
          }
          dropped.back() |= uint64_t{drop} << (judged++ % 64);
        }
      }
      if (can_drop) {
        for (size_t b = 0, i = m - n; b < n; ++b, ++i) {
          const uint32_t id = ids[b];
          out[w] = out[i];  // kept or not: no branch to mispredict
          if (!at_offsets) out_offset[w] = out_offset[i];
          w += (dropped[id / 64] >> (id % 64) & 1) ^ 1;
        }
      } else {
        w = m;
      }
      if (joins > 0) {
        for (size_t i = m - n; i < w; ++i) {
          if (out[i].place != phrase) {
            done += in_phrase > joins ? in_phrase - joins : 0;
            in_phrase = 0;
            phrase = out[i].place;
          }
          ++in_phrase;
        }
      }
      m = w;
      const size_t now = joins > 0 ? done + (in_phrase > joins ? in_phrase - joins : 0) : m;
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
    auto add = [&](int k, std::string_view phrase_text, size_t pos, size_t end) {
      if (at_offsets) {
        out[m] = WordRef{0, static_cast<uint32_t>(phrase_text.data() + pos - file)};
      } else {
        out_offset[m] = static_cast<uint32_t>(pos);
        out[m] = WordRef{0, static_cast<uint32_t>(k)};
      }
      batch.Add(phrase_text.substr(pos, end - pos), &out[m++].key);
      return !stop;
    };
    bool taken_before = false;
    for (int u; take_unit(c, &taken_before, &u);) {
      owner[u] = c;
      out = words.data() + unit_base[u];
      out_offset = at_offsets ? nullptr : offset.data() + unit_base[u];
      m = done = in_phrase = published = 0;
      phrase = 0;
      ScanPhrases(store, unit_first[u], unit_first[u + 1], rule, add);
      batch.Flush();
      unit_count[u] = m;
      if (stop) break;
    }
    if (at_offsets) {
      keyed.dropped = std::move(dropped);
      interners[c] = ByteInterner();  // its table and views are done with
      SortClasses(&keyed);
    }
  });
  if (too_many.load()) throw TooManyWords();
  size_t total = 0;
  for (const size_t n : unit_count) total += n;
  if (total > static_cast<size_t>(kMaxWords)) throw TooManyWords();
  if (at_offsets) {
    // Each thread's classes take the rank of their key among the keys of
    // both (equal keys share one, in byte order): the sort's key, given to
    // each unit's tokens by the table of the thread that split it. Then
    // the units close up over what their dropped tokens left.
    const std::vector<std::vector<uint32_t>> rank = MergeRanks(chunk_keys.data(), chunks);
    Release(chunk_keys);
    ForEachBlock(chunks, units, [&](int, int u) {
      WordRef* const w = words.data() + unit_base[u];
      const uint32_t* const r = rank[owner[u]].data();
      for (size_t i = 0; i < unit_count[u]; ++i) w[i].key = r[w[i].key];
    });
    for (size_t u = 0, kept = 0; u < unit_count.size(); kept += unit_count[u++]) {
      if (kept != unit_base[u]) MoveDown(words.data() + kept, words.data() + unit_base[u], unit_count[u]);
    }
    words.resize(total);
    set.offset_places = true;
    set.letter_tokens = rule == TTokenRule::kWords;
    return set;
  }
  const std::vector<uint32_t> merged =
      chunks == 2 ? interners[0].Merge(interners[1]) : std::vector<uint32_t>();
  // The tables go before the keys and the ranking need their memory.
  BigVector<std::string_view> text = interners[0].TakeReps();
  interners.clear();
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
  BigVector<std::string_view> keys(classes);
  for (int t = 0; t < key_threads; ++t) {
    for (size_t id = classes * t / key_threads; id < classes * (t + 1) / key_threads; ++id) {
      if (kept[id]) keys[id] = std::string_view(key_bytes[t]).substr(key_at[id], key_len[id]);
    }
  }
  Release(key_at);
  Release(key_len);

  const auto key_less = [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; };
  const auto key_head = [&](uint32_t a) { return Head(keys[a], false); };

  // The second chunk's tokens take their class in the merged numbering
  // (dropped tokens went during the split); then the chunks close up (for
  // n-grams, both as the n-grams are formed).
  if (chunks == 2 && options.ngram == 1) {
    WordRef* const w = words.data() + base[1];
    for (size_t i = 0; i < unit_count[1]; ++i) w[i].key = merged[w[i].key];
    MoveDown(words.data() + unit_count[0], words.data() + base[1], unit_count[1]);
    MoveDown(offset.data() + unit_count[0], offset.data() + base[1], unit_count[1]);
  }

  if (options.ngram == 1) {
    // Byte order of the keys; equal keys share a rank.
    const std::vector<uint32_t> rank = Ranks(classes, key_head, key_less);
    // Each phrase's first token; then the sort's key becomes the rank and
    // the token's place its index, while its class, for its text, moves to
    // the array `offset` held (no longer needed).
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
    set.class_text.resize(text.size());
    for (size_t id = 0; id < text.size(); ++id) set.class_text[id] = ClassText{text[id].data(), text[id].size()};
    return set;
  }

  // N-grams of the remaining tokens of each phrase, their text and key the
  // parts' joined by one space. The order of the joined keys is that of the
  // parts' keys one by one, each but the last followed by its space: no key
  // holds a space (no token does, and folding and stemming make none), so
  // the first difference of two joined keys lies in the first parts that
  // differ, or in the space after the shorter one where one is a prefix of
  // the other (where a byte below the space comes first). So each part but
  // the last is ranked as its key followed by a space ("spaced"), the last
  // as its key, and an n-gram is ranked by its parts' ranks. A stem with a
  // space falls back to comparing the joined keys.
  const size_t n = static_cast<size_t>(options.ngram);
  bool space_in_key = false;
  for (size_t id = 0; id < classes && !space_in_key; ++id) {
    space_in_key = kept[id] && keys[id].find(' ') != std::string_view::npos;
  }
  const auto spaced_less = [&](uint32_t a, uint32_t b) {
    const size_t m = std::min(keys[a].size(), keys[b].size());
    const int c = m == 0 ? 0 : std::memcmp(keys[a].data(), keys[b].data(), m);
    if (c != 0) return c < 0;
    if (keys[a].size() == keys[b].size()) return false;
    // One is a prefix of the other; the shorter one continues with a space.
    return keys[a].size() < keys[b].size() ? ' ' < static_cast<unsigned char>(keys[b][m])
                                            : static_cast<unsigned char>(keys[a][m]) < ' ';
  };
  // Without a byte below the space in any key, the two orders are one.
  bool low_byte = false;
  for (size_t id = 0; id < classes && !low_byte; ++id) {
    for (const char ch : keys[id]) low_byte = low_byte || static_cast<unsigned char>(ch) < ' ';
  }
  std::vector<uint32_t> spaced, spaced_order, plain;
  if (!low_byte || space_in_key) {
    plain = Ranks(classes, key_head, key_less, &spaced_order);
    spaced = plain;
  } else {
    const int rankers = WorkThreads(classes, 0, 2);
    RunOnThreads(rankers, [&](int t) {
      if (t == 0) spaced = Ranks(classes, [&](uint32_t a) { return Head(keys[a], true); }, spaced_less, &spaced_order);
      if (t == rankers - 1) plain = Ranks(classes, key_head, key_less);
    });
  }
  std::vector<uint32_t> spaced_at(classes);  // each class's place in spaced_order
  for (size_t p = 0; p < classes; ++p) spaced_at[spaced_order[p]] = static_cast<uint32_t>(p);

  // Each n-gram in place of its first token: its first part and its second
  // (the last of a pair); the third part of a triple goes to `third`. Its
  // text: where its parts stand one space apart in the phrase, a view of
  // gram_size bytes into it, whose start `offset` keeps; else the parts'
  // texts joined by one space, made once for each distinct text (in
  // each chunk). Each chunk forms its n-grams where its tokens lie, then the
  // second chunk's close up, and what the tokens held past the n-grams goes
  // back.
  std::vector<uint32_t> length(classes);  // of each token class: small, for the cache
  for (size_t id = 0; id < classes; ++id) length[id] = static_cast<uint32_t>(text[id].size());
  BigVector<uint32_t>& first_word = set.first_word;
  first_word.resize(static_cast<size_t>(phrases));
  // N-gram texts in packed lines lie in the file buffer, under 4 GiB: their
  // start is kept from its start, else from their phrase's.
  const char* const text_base = store.LinesPacked() ? store.FileBytes() : nullptr;
  BigVector<uint32_t> third(n == 3 ? base[chunks] : 0);
  BigVector<uint16_t>& gram_size = set.gram_size;
  gram_size.resize(base[chunks]);
  std::vector<JoinedTexts> joined(chunks);
  std::vector<size_t> formed(chunks, 0);           // each chunk's n-grams
  RunOnThreads(chunks, [&](int c) {
    WordRef* const w = words.data() + base[c];
    uint32_t* const at = offset.data() + base[c];
    uint16_t* const size_of = gram_size.data() + base[c];
    uint32_t* const third_of = third.data() + (n == 3 ? base[c] : 0);
    std::string joined_text;
    if (c == 1) {
      for (size_t i = 0; i < unit_count[1]; ++i) w[i].key = merged[w[i].key];
    }
    size_t g = 0;
    for (size_t i = 0, k = static_cast<size_t>(first[c]); k < static_cast<size_t>(first[c + 1]); ++k) {
      first_word[k - 1] = static_cast<uint32_t>(g);
      size_t j = i;
      while (j < unit_count[c] && w[j].place == k) ++j;
      if (j - i >= n) {
        const std::string_view phrase = store.Phrase(static_cast<int>(k));
        const uint32_t from = text_base != nullptr ? static_cast<uint32_t>(phrase.data() - text_base) : 0;
        for (size_t s = i; s + n <= j; ++s, ++g) {
          bool plain_text = true;
          for (size_t q = s; q + 1 < s + n; ++q) {
            const size_t after = at[q] + length[w[q].key];
            plain_text = plain_text && at[q + 1] == after + 1 && phrase[after] == ' ';
          }
          const size_t size = at[s + n - 1] + length[w[s + n - 1].key] - at[s];
          if (plain_text && size < WordSet::kJoinedGram) {
            at[g] = from + at[s];
            size_of[g] = static_cast<uint16_t>(size);
          } else {
            joined_text.assign(text[w[s].key]);
            for (size_t q = s + 1; q < s + n; ++q) (joined_text += ' ') += text[w[q].key];
            at[g] = joined[c].Id(joined_text);
            size_of[g] = WordSet::kJoinedGram;
          }
          if (n == 3) third_of[g] = w[s + 2].key;
          w[g] = WordRef{w[s].key, w[s + 1].key};
        }
      }
      i = j;
    }
    formed[c] = g;
  });
  const size_t grams = chunks == 2 ? formed[0] + formed[1] : formed[0];
  if (grams > static_cast<size_t>(kMaxWords)) throw TooManyWords();
  if (chunks == 2) {
    // The second chunk's n-grams follow the first's, its joined texts too.
    const size_t before = formed[0], second = formed[1];
    for (int k = first[1]; k < first[2]; ++k) first_word[static_cast<size_t>(k - 1)] += static_cast<uint32_t>(before);
    if (joined[1].size() > 0) {
      uint32_t* const at = offset.data() + base[1];
      const uint16_t* const size_of = gram_size.data() + base[1];
      const uint32_t ids = static_cast<uint32_t>(joined[0].size());
      for (size_t g = 0; g < second; ++g) at[g] += size_of[g] == WordSet::kJoinedGram ? ids : 0;
    }
    MoveDown(words.data() + before, words.data() + base[1], second);
    MoveDown(offset.data() + before, offset.data() + base[1], second);
    MoveDown(gram_size.data() + before, gram_size.data() + base[1], second);
    if (n == 3) MoveDown(third.data() + before, third.data() + base[1], second);
  }
  ShrinkTo(words, grams);
  ShrinkTo(offset, grams);
  ShrinkTo(gram_size, grams);
  if (n == 3) ShrinkTo(third, grams);
  JoinedTexts::Into(joined, &set);
  Release(joined);

  // The rank of each n-gram's key: of its parts' ranks (for triples, of the
  // first two parts, then of those and the third); with a space in a key,
  // of the joined keys. Its place becomes its index.
  const int threads = WorkThreads(grams, kParallelKeys, 2);
  const auto index = [](uint32_t g) { return g; };
  if (space_in_key) {
    std::vector<std::string> joined_keys(grams);
    for (size_t g = 0; g < grams; ++g) {
      std::string& key = joined_keys[g];
      ((key = keys[words[g].key]) += ' ') += keys[words[g].place];
      if (n == 3) (key += ' ') += keys[third[g]];
    }
    const std::vector<uint32_t> rank =
        Ranks(grams, [&](uint32_t a) { return Head(joined_keys[a], false); },
              [&](uint32_t a, uint32_t b) { return joined_keys[a] < joined_keys[b]; });
    for (size_t g = 0; g < grams; ++g) words[g] = WordRef{rank[g], static_cast<uint32_t>(g)};
  } else {
    Release(keys);
    Release(key_bytes);
    Release(kept);
    const auto order_at = [&](uint32_t p) { return spaced_order[p]; };
    const auto order_pos = [&](uint32_t x) { return spaced_at[x]; };
    const auto spaced_rank = [&](uint32_t x) { return spaced[x]; };
    // The last part in `place`, by its class.
    const auto plain_last = [&](uint32_t g) { return plain[words[g].place]; };
    const auto spaced_last = [&](uint32_t g) { return spaced[words[g].place]; };
    const auto ahead = [&](uint32_t g) { __builtin_prefetch(&words[g]); };
    AssignZeros(set.key_counts, grams);
    if (n == 2) {
      RankGrams(words.data(), grams, classes, classes, threads, order_at, order_pos, spaced_rank, plain_last, ahead,
                index, set.key_counts.data(), /*in_pieces=*/true);
    } else {
      const uint32_t pairs = RankGrams(words.data(), grams, classes, classes, threads, order_at, order_pos,
                                       spaced_rank, spaced_last, ahead, [&](uint32_t g) { return third[g]; });
      Release(third);
      RankGrams(words.data(), grams, pairs, classes, threads, index, index, index, plain_last, ahead, index,
                set.key_counts.data(), /*in_pieces=*/true);
    }
  }
  set.gram_at = std::move(offset);
  set.gram_base = grams > 0 ? text_base : nullptr;
  return set;
}

}  // namespace tv
