#include "engine/store.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/internal/chunks.h"
#include "engine/internal/tokenscan.h"
#include "engine/internbatch.h"
#include "engine/spaces.h"
#include "order/nocase.h"
#include "order/numbers.h"
#include "platform/errors.h"
#include "platform/number.h"
#include "platform/parallel.h"
#include "platform/simd.h"
#include "platform/substring.h"
#include "platform/wordbytes.h"

namespace tv {
namespace {

Error TooManyPhrases(const std::string& path = {}) {
  return Error("Too many phrases: the limit is " + std::to_string(kMaxPhrases), path);
}

// Returns the start of the word `count` words after the one starting at
// p[pos] (a loaded phrase p[0..n)). Cost: O(bytes passed).
size_t SkipWords(const char* p, size_t pos, size_t n, size_t count) {
  for (; count > 0; --count) pos = SkipSpaces(p, FindSpace(p, pos, n), n);
  return pos;
}

// The word starting at p[pos].
std::string_view WordAt(std::string_view phrase, size_t pos) {
  return phrase.substr(pos, FindSpace(phrase.data(), pos, phrase.size()) - pos);
}

}  // namespace

std::string_view TPhraseStore::Phrase(int k) const {
  if (k > loaded_) return inserted_[static_cast<size_t>(k - loaded_ - 1)];
  const std::string_view line = Line(k);
  if (!phrase_start_.empty()) return std::string_view(line.data() + phrase_start_[k - 1], phrase_length_[k - 1]);
  return phrase_length_.empty() ? line : line.substr(0, phrase_length_[k - 1]);
}

int TPhraseStore::PhraseOfPlace(uint32_t place) const {
  // The last phrase whose first place lies at or before `place` (a phrase
  // without words starts where the next one's words do), searched among
  // those of the place's block: PlaceStart(lo) <= place < PlaceStart(hi).
  const size_t block = place >> block_shift_;
  size_t lo = block_phrase_[block];
  // Halving the n candidates without a branch on the comparison.
  for (size_t n = block_phrase_[block + 1] + 1 - lo; n > 1;) {
    const size_t half = n / 2;
    lo = PlaceStart(lo + half) <= place ? lo + half : lo;
    n -= half;
  }
  return static_cast<int>(lo + 1);
}

template <class Place, class Found>
void TPhraseStore::PhrasesOfPlaces(int count, Place place, Found found, const PlaceRanks* ranks) const {
  constexpr int kAhead = 16;
  if (ranks != nullptr && !ranks->empty()) {
    // The block counts asked for a stage before the start bytes.
    for (int r = 0; r < count; ++r) {
      if (r + kAhead < count) ranks->PrefetchBlock(place(r + kAhead));
      if (r + kAhead / 2 < count) ranks->PrefetchStarts(place(r + kAhead / 2));
      found(r, ranks->Phrase(place(r)));
    }
    return;
  }
  // Each lookup reads its block's entry, then a few phrase starts; both are
  // asked for ahead, a stage apart, so that the misses overlap.
  for (int r = 0; r < count; ++r) {
    if (r + kAhead < count) __builtin_prefetch(&block_phrase_[place(r + kAhead) >> block_shift_]);
    if (r + kAhead / 2 < count) {
      // The block's phrase starts, a few cache lines, which the search reads.
      const size_t block = place(r + kAhead / 2) >> block_shift_;
      const char* first = static_cast<const char*>(PlaceStartAddress(block_phrase_[block]));
      const char* last = static_cast<const char*>(PlaceStartAddress(block_phrase_[block + 1]));
      for (int n = 0; n < 8 && first <= last; ++n, first += 64) __builtin_prefetch(first);
    }
    found(r, PhraseOfPlace(place(r)));
  }
}

void TPhraseStore::WordPhrases(int i, int count, int32_t* out, const PlaceRanks* ranks) const {
  const WordRef* const w = set_.words.data() + (i - 1);
  PhrasesOfPlaces(count, [w](int r) { return w[r].place; }, [out](int r, int phrase) { out[r] = phrase; }, ranks);
}

int TPhraseStore::DistinctLines(int i, int count, uint32_t* out, uint64_t* seen, const PlaceRanks* ranks) const {
  const WordRef* const w = set_.words.data() + (i - 1);
  int n = 0;
  PhrasesOfPlaces(
      count, [w](int r) { return w[r].place; },
      [&](int, int phrase) {
        const uint32_t k = static_cast<uint32_t>(phrase - 1);
        uint64_t& bits = seen[k / 64];
        const uint64_t bit = uint64_t{1} << (k % 64);
        if ((bits & bit) != 0) return;
        bits |= bit;
        out[n++] = k;
      },
      ranks);
  return n;
}

int TPhraseStore::RunLines(int i, int count, uint32_t* out, uint32_t* scratch, uint64_t* seen, uint64_t* summary,
                           const PlaceRanks* ranks) const {
  // A long run's places, sorted, are looked up in file order: the ranks
  // are read front to back instead of all over, and a line's words come
  // together, its line once.
  constexpr int kSortedPlacesMin = 256;
  if (count >= kSortedPlacesMin && ranks != nullptr && !ranks->empty()) {
    const WordRef* const w = set_.words.data() + (i - 1);
    for (int r = 0; r < count; ++r) out[r] = w[r].place;
    SortNumbers(out, scratch, static_cast<size_t>(count), static_cast<int>(std::bit_width(file_.bytes.size())));
    int n = 0;
    uint32_t last = UINT32_MAX;
    PhrasesOfPlaces(
        count, [out](int r) { return out[r]; },
        [&](int, int phrase) {
          // n <= r: the places at n and before are read already.
          const uint32_t k = static_cast<uint32_t>(phrase - 1);
          if (k == last) return;
          last = k;
          out[n++] = k;
        },
        ranks);
    return n;
  }
  const int n = DistinctLines(i, count, out, seen, ranks);
  if (n == 0) return 0;
  // Each marked word of `seen` gets its bit in the summary, so that the
  // marks are read in order without a look at the words between.
  uint32_t low = out[0], high = out[0];
  for (int r = 0; r < n; ++r) {
    const uint32_t k = out[r];
    low = std::min(low, k);
    high = std::max(high, k);
    summary[k >> 12] |= uint64_t{1} << (k >> 6 & 63);
  }
  const size_t first = low >> 12, last = high >> 12;
  // Lines spread thin over a long file are sorted instead.
  constexpr size_t kSummaryWordsALine = 32;
  if (last - first + 1 <= kSummaryWordsALine * static_cast<size_t>(n) + 64) {
    int m = 0;
    for (size_t s = first; s <= last; ++s) {
      for (uint64_t words = summary[s]; words != 0; words &= words - 1) {
        const size_t b = s * 64 + static_cast<size_t>(std::countr_zero(words));
        for (uint64_t bits = seen[b]; bits != 0; bits &= bits - 1) {
          out[m++] = static_cast<uint32_t>(b * 64 + static_cast<size_t>(std::countr_zero(bits)));
        }
        seen[b] = 0;
      }
      summary[s] = 0;
    }
    return n;
  }
  for (int r = 0; r < n; ++r) {
    seen[out[r] / 64] = 0;
    summary[out[r] >> 12] = 0;
  }
  SortNumbers(out, scratch, static_cast<size_t>(n), static_cast<int>(std::bit_width(high)));
  return n;
}

PlaceRanks TPhraseStore::RankPlaces() const {
  PlaceRanks ranks;
  if (!set_.offset_places || loaded_ == 0) return ranks;
  constexpr int kShift = PlaceRanks::kShift;
  const size_t blocks = (file_.bytes.size() >> kShift) + 1;
  const size_t phrases = static_cast<size_t>(loaded_);
  ranks.before_.resize(blocks + 1);
  ranks.low_.resize(phrases + PlaceRanks::kPad);
  // Each core ranks a range of blocks, from the first phrase at or after
  // its first place (phrase starts ascend); the ranges must meet, phrase
  // for phrase, or the starts did not ascend.
  const int threads = WorkThreads(phrases, size_t{1} << 16, 8);
  std::vector<size_t> first(static_cast<size_t>(threads) + 1), end(static_cast<size_t>(threads));
  std::vector<char> ascending(static_cast<size_t>(threads), 1);
  RunOnThreads(threads, [&](int t) {
    const size_t from_block = blocks * static_cast<size_t>(t) / static_cast<size_t>(threads);
    const size_t to_block = blocks * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
    // The first phrase whose start is not before the range's first place.
    size_t lo = 0, hi = phrases;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (PlaceStart(mid) < (from_block << kShift)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    size_t k = first[static_cast<size_t>(t)] = lo;
    uint32_t last = 0;
    for (size_t b = from_block; b < to_block; ++b) {
      ranks.before_[b] = static_cast<uint32_t>(k);
      const size_t from = b << kShift, to = (b + 1) << kShift;
      for (; k < phrases && PlaceStart(k) < to; ++k) {
        const uint32_t start = PlaceStart(k);
        // Two phrases at one place would count as one: keep the search.
        if (start < from || (k > first[static_cast<size_t>(t)] && start <= last)) {
          ascending[static_cast<size_t>(t)] = 0;
          return;
        }
        last = start;
        ranks.low_[k] = static_cast<uint8_t>(start);
      }
    }
    end[static_cast<size_t>(t)] = k;
  });
  first.back() = phrases;
  for (int t = 0; t < threads; ++t) {
    if (!ascending[static_cast<size_t>(t)] || end[static_cast<size_t>(t)] != first[static_cast<size_t>(t) + 1]) {
      return PlaceRanks{};
    }
  }
  ranks.before_[blocks] = static_cast<uint32_t>(phrases);
  return ranks;
}

void TPhraseStore::IndexPlaces() {
  Release(block_phrase_);
  if (set_.words.empty()) return;
  // Blocks of about four phrases (128 bytes of a file), or of 256 words.
  block_shift_ = set_.offset_places ? 7 : 8;
  const size_t places = set_.offset_places ? file_.bytes.size() : set_.words.size();
  const size_t phrases = static_cast<size_t>(loaded_);
  const size_t blocks = (places >> block_shift_) + 1;
  block_phrase_.resize(blocks + 1);
  size_t k = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t place = b << block_shift_;
    while (k + 1 < phrases && PlaceStart(k + 1) <= place) ++k;
    block_phrase_[b] = static_cast<uint32_t>(k);
  }
  block_phrase_[blocks] = static_cast<uint32_t>(phrases - 1);
}

std::string_view TPhraseStore::Word(int i) const {
  const uint32_t place = set_.words[i - 1].place;
  if (!set_.token_class.empty()) return set_.class_text[set_.token_class[place]].View();
  if (!set_.gram_size.empty()) {
    const uint16_t size = set_.gram_size[place];
    const uint32_t at = set_.gram_at[place];
    if (size == WordSet::kJoinedGram) return set_.class_text[at].View();
    const char* base = set_.gram_base != nullptr ? set_.gram_base : Phrase(PhraseOfPlace(place)).data();
    return std::string_view(base + at, size);
  }
  const int k = PhraseOfPlace(place);
  const std::string_view phrase = Phrase(k);
  if (set_.offset_places) {
    const size_t pos = place - static_cast<size_t>(phrase.data() - file_.bytes.get());
    if (set_.gram_words > 1) {
      const auto joined = std::lower_bound(set_.joined_place.begin(), set_.joined_place.end(), place);
      if (joined != set_.joined_place.end() && *joined == place) {
        return set_.class_text[set_.joined_text[static_cast<size_t>(joined - set_.joined_place.begin())]].View();
      }
      size_t end = FindSpace(phrase.data(), pos, phrase.size());
      for (int q = 1; q < set_.gram_words; ++q) end = FindSpace(phrase.data(), end + 1, phrase.size());
      return phrase.substr(pos, end - pos);
    }
    if (!set_.letter_tokens) return WordAt(phrase, pos);
    size_t end = pos;
    NextWordsToken(phrase.data(), pos, phrase.size(), &end);
    return phrase.substr(pos, end - pos);
  }
  const size_t n = phrase.size();
  // From the last word with a known start in this phrase, or from its first.
  const uint32_t known = place - place % WordSet::kWordStride;
  const uint32_t from = std::max(known, set_.first_word[k - 1]);
  const size_t pos =
      from == known ? set_.word_start[known / WordSet::kWordStride] : SkipSpaces(phrase.data(), 0, n);
  return WordAt(phrase, SkipWords(phrase.data(), pos, n, place - from));
}

void TPhraseStore::ClearGroups() {
  Release(group_name_);
  Release(group_start_);
  Release(group_length_);
}

void TPhraseStore::ClearWords() {
  set_ = WordSet{};
  Release(block_phrase_);
}

void TPhraseStore::Unload() {
  // The store changes from here on. Free the last file before reading the
  // next one, so that two never sit in memory together.
  ClearGroups();
  ClearWords();
  Release(inserted_);
  Release(phrase_length_);
  Release(phrase_start_);
  imported_ = false;
  import_ = ImportReport{};
  file_ = TextLines{};
  packed_ = PackedLines{};
  loaded_ = 0;
  shown_ = 0;
}

void TPhraseStore::AdoptWords(WordSet set) {
  ClearGroups();
  ClearWords();
  set_ = std::move(set);
  IndexPlaces();
}

void LoadPhrases(TPhraseStore& store, const std::string& path, TReadMode mode) {
  TextReader reader(path);
  LoadPhrases(store, reader, mode);
}

void LoadPhrases(TPhraseStore& store, TextReader& reader, TReadMode mode) {
  store.Unload();
  TextLines file;
  // The lines are split straight into their packed form when they fit.
  if (!reader.ReadAll(file, kMaxPhrases, store.pack_lines_ ? &store.packed_ : nullptr)) {
    store.Unload();
    throw TooManyPhrases(reader.path());
  }
  const bool packed = file.lines.empty() && !store.packed_.empty();
  const size_t lines = packed ? store.packed_.size() : file.lines.size();
  const auto line = [&](size_t k) { return packed ? store.packed_[k] : file.lines[k]; };
  // A UTF-8 byte-order mark is no part of the first line.
  if (lines > 0 && line(0).substr(0, 3) == "\xEF\xBB\xBF") {
    if (packed) {
      store.packed_.RemovePrefix(0, 3);
    } else {
      file.lines[0].remove_prefix(3);
    }
  }
  if (mode == TReadMode::rmCsv) {
    store.phrase_length_.resize(lines);
    for (size_t k = 0; k < lines; ++k) {
      const std::string_view text = line(k);
      const void* comma = std::memchr(text.data(), ',', text.size());
      store.phrase_length_[k] =
          comma ? static_cast<uint32_t>(static_cast<const char*>(comma) - text.data()) : 0;
    }
  }
  store.loaded_ = static_cast<int>(lines);
  store.shown_ = store.loaded_;  // nothing is inserted after a load yet
  store.file_ = std::move(file);
}

void LoadImported(TPhraseStore& store, const std::string& path, const ImportSettings& settings,
                  bool* store_changed) {
  // What the first records tell (the file, its encoding, its columns) is
  // found wrong before the store changes.
  if (store_changed != nullptr) *store_changed = false;
  if (path != "-") PreviewImport(path, settings, 1);
  if (store_changed != nullptr) *store_changed = true;
  store.Unload();
  ImportedRecords records = ImportRecords(path, settings, kMaxPhrases);
  if (records.too_many) throw TooManyPhrases(path);
  TextLines file = std::move(records.lines);
  store.phrase_start_ = std::move(records.phrase_start);
  store.phrase_length_ = std::move(records.phrase_length);
  store.import_ = std::move(records.report);
  store.imported_ = true;
  store.loaded_ = static_cast<int>(file.lines.size());
  store.shown_ = store.loaded_;
  if (store.pack_lines_ && PackedLines::Fits(file)) {
    store.packed_ = PackedLines(file);
    Release(file.lines);
  }
  store.file_ = std::move(file);
}

namespace {

// One block's share of SplitWords: the phrases [first, end), whose words go
// to out[0..) and whose word classes to *interner.
struct ChunkSplit {
  const TPhraseStore* store;
  int first, end;
  NoCaseInterner* interner;
  WordRef* words;  // the whole word array
  WordRef* out;    // where this block's words begin
  // Places are offsets from `base` when `offsets`, else word indexes, with
  // first_word and word_start filled.
  bool offsets;
  const char* base;
  uint32_t* first_word;
  uint32_t* word_start;
};

template <Simd kLevel>
size_t CountChunkWordsAt(const TPhraseStore& store, int first, int end) {
  size_t count = 0;
  for (int k = first; k < end; ++k) {
    const std::string_view phrase = store.Phrase(k);
    count += CountWords<kLevel>(phrase.data(), phrase.size());
  }
  return count;
}

template <Simd kLevel>
void SplitChunkAt(const ChunkSplit& c) {
  constexpr uint32_t kStride = WordSet::kWordStride;
  NoCaseInterner& interner = *c.interner;
  WordRef* out = c.out;
  InternBatch batch([&interner](const std::string_view* words, size_t n, uint32_t* ids) {
    interner.InternPaddedBatch(words, n, ids);
  });
  for (int k = c.first; k < c.end; ++k) {
    const std::string_view phrase = c.store->Phrase(k);
    const char* const p = phrase.data();
    if (!c.offsets) c.first_word[k - 1] = static_cast<uint32_t>(out - c.words);
    ForEachWord<kLevel>(p, phrase.size(), [&](size_t pos, size_t end) {
      uint32_t place;
      if (c.offsets) {
        place = static_cast<uint32_t>(p + pos - c.base);
      } else {
        place = static_cast<uint32_t>(out - c.words);
        if (place % kStride == 0) c.word_start[place / kStride] = static_cast<uint32_t>(pos);
      }
      *out = WordRef{0, place};
      batch.Add(std::string_view(p + pos, end - pos), &out->key);
      ++out;
    });
  }
  batch.Flush();
}

// The words of the phrases [first, end) of `store`, at the chosen level.
size_t CountChunkWords(const TPhraseStore& store, int first, int end) {
  return AtChosenSimd([&]<Simd kLevel>() { return CountChunkWordsAt<kLevel>(store, first, end); });
}

// Splits and interns one block's words, at the chosen level.
void SplitChunk(const ChunkSplit& c) {
  AtChosenSimd([&]<Simd kLevel>() { SplitChunkAt<kLevel>(c); });
}

}  // namespace

WordSet SplitWords(const TPhraseStore& store, size_t max_words, bool* low_byte) {
  const int phrases = store.LoadedCount();

  const PhraseChunks chunked = ChunkPhrases(store);
  const int threads = chunked.count;
  if (chunked.too_long) throw TooManyWords();
  // Each thread interns into a table of its own, and each block of
  // phrases is written where its words go.
  const PhraseBlocks blocked = BlockPhrases(store, chunked);
  const int blocks = blocked.count;
  const std::vector<int>& first = blocked.first;

  std::vector<size_t> start(static_cast<size_t>(blocks) + 1, 0);  // block b's words begin at start[b]
  ForEachBlock(threads, blocks, [&](int, int b) { start[b + 1] = CountChunkWords(store, first[b], first[b + 1]); });
  for (int b = 0; b < blocks; ++b) start[b + 1] += start[b];
  const size_t total = start[blocks];
  if (total > max_words) throw TooManyWords();

  // Places are offsets in the buffer when the lines are packed (the buffer
  // is then under 4 GiB), else indexes.
  const bool offsets = store.LinesPacked();
  WordSet set;
  BigVector<WordRef>& words = set.words;
  words.resize(total);
  BigVector<uint32_t>& first_word = set.first_word;
  first_word.resize(offsets ? 0 : static_cast<size_t>(phrases));
  constexpr uint32_t kStride = WordSet::kWordStride;
  BigVector<uint32_t>& word_start = set.word_start;
  word_start.resize(offsets ? 0 : (total + kStride - 1) / kStride);
  std::vector<NoCaseInterner> interners(threads);
  for (NoCaseInterner& interner : interners) interner.Reserve(std::min<size_t>(total / threads, size_t{3} << 16));
  std::vector<int> owner(static_cast<size_t>(blocks));  // the thread whose table holds block b's ids
  ForEachBlock(threads, blocks, [&](int t, int b) {
    owner[b] = t;
    SplitChunk(ChunkSplit{&store, first[b], first[b + 1], &interners[t], words.data(), words.data() + start[b],
                          offsets, store.FileBytes(), first_word.data(), word_start.data()});
  });
  // Each thread's class ids become ranks in the order, the sort's keys: the
  // threads' first strings are ranked as one list, where a class both
  // threads hold takes one rank (thread t's ids start at base[t]). The
  // tables go before the list is made and ranked.
  std::vector<BigVector<std::string_view>> thread_reps(threads);
  std::vector<size_t> base(threads + 1, 0);
  for (int t = 0; t < threads; ++t) {
    thread_reps[t] = interners[t].TakeReps();
    base[t + 1] = base[t] + thread_reps[t].size();
  }
  interners.clear();
  BigVector<std::string_view> reps(base[threads]);
  for (int t = 0; t < threads; ++t) {
    std::copy(thread_reps[t].begin(), thread_reps[t].end(), reps.begin() + static_cast<ptrdiff_t>(base[t]));
    Release(thread_reps[t]);
  }
  if (low_byte != nullptr) {
    *low_byte = false;
    for (const std::string_view word : reps) {
      for (const char ch : word) *low_byte = *low_byte || static_cast<unsigned char>(ch) < ' ';
    }
  }
  const BigVector<uint32_t> rank = RankNoCase(PaddedViews{reps});
  ForEachBlock(threads, blocks, [&](int, int b) {
    const uint32_t* const of = rank.data() + base[owner[b]];
    for (size_t i = start[b]; i < start[b + 1]; ++i) words[i].key = of[words[i].key];
  });
  set.offset_places = offsets;
  return set;
}

namespace {

// The keys counted at least a given number of times (WordSet::key_counts),
// as bits with the number set before each 64, so that whether one lies
// in a span of keys is two lookups. A key counted kCountMost times counts
// as frequent.
class FrequentKeys {
 public:
  // Cost: a pass over counts, 16 at a time; 1/8 byte and 1/16 word a key.
  FrequentKeys(const BigVector<uint16_t>& counts, int32_t least) : bits_(counts.size() / 64 + 1, 0) {
    const uint16_t at_least = static_cast<uint16_t>(std::clamp<int32_t>(least, 1, WordSet::kCountMost));
    const size_t whole = counts.size() / 64;
    for (size_t b = 0; b < whole; ++b) bits_[b] = AtLeast(counts.data() + 64 * b, at_least);
    for (size_t k = 64 * whole; k < counts.size(); ++k) bits_[whole] |= uint64_t{counts[k] >= at_least} << (k % 64);
    before_.resize(bits_.size() + 1);
    for (size_t b = 0; b < bits_.size(); ++b) before_[b + 1] = before_[b] + std::popcount(bits_[b]);
  }
  // Whether a frequent key lies in [lo, hi].
  bool AnyIn(uint32_t lo, uint32_t hi) const { return Below(uint64_t{hi} + 1) > Below(lo); }

 private:
  // Bit i set where c[i] >= t, for i < 64.
  static uint64_t AtLeast(const uint16_t* c, uint16_t t) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    // x >= t exactly where t - x saturates to 0.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(t)), zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 8));
      const __m128i both = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(limit, a), zero),
                                           _mm_cmpeq_epi16(_mm_subs_epu16(limit, b), zero));
      bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(both))} << i;
    }
#else
    for (int i = 0; i < 64; ++i) bits |= uint64_t{c[i] >= t} << i;
#endif
    return bits;
  }

  // The number of frequent keys below k.
  uint32_t Below(uint64_t k) const {
    if (k >= uint64_t{bits_.size()} * 64) return before_.back();
    return before_[k / 64] + static_cast<uint32_t>(std::popcount(bits_[k / 64] & ((uint64_t{1} << (k % 64)) - 1)));
  }
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> before_;
};

}  // namespace

void BuildGroups(TPhraseStore& store, std::string_view min_repeat_text) {
  BuildGroups(store, min_repeat_text, {});
}

void BuildGroups(TPhraseStore& store, std::string_view min_repeat_text,
                 const std::function<void(const char*)>& after_sort) {
  store.ClearGroups();
  auto& words = store.set_.words;
  int32_t min_repeat = 0;
  try {
    min_repeat = TextToInt(min_repeat_text);
  } catch (const Error&) {
    Release(store.set_.key_counts);
    QuickSortNoCase(words.data(), words.size());  // a bad count fails after the sort, as it always did
    throw;
  }
  if (store.set_.key_counts.empty()) {
    QuickSortNoCase(words.data(), words.size());
  } else {
    // The words of a key too rare for a group are in no group: a part of
    // the sort that holds only such words is left in its order.
    const FrequentKeys frequent(store.set_.key_counts, min_repeat);
    Release(store.set_.key_counts);
    QuickSortNoCase(words.data(), words.size(), kParallelSortMin,
                    [&frequent](uint32_t lo, uint32_t hi) { return frequent.AnyIn(lo, hi); });
  }
  if (after_sort) after_sort("grouping");

  const size_t n = words.size();
  size_t run_start = 0;
  for (size_t j = 1; j <= n; ++j) {
    if (j < n && words[j].key == words[run_start].key) continue;
    const size_t length = j - run_start;
    if (static_cast<int64_t>(length) >= min_repeat) {
      if (store.group_start_.size() == static_cast<size_t>(kMaxGroups)) {
        store.ClearGroups();
        throw Error("Too many groups: the limit is " + std::to_string(kMaxGroups) +
                    "; raise the number of repeated words");
      }
      store.group_start_.push_back(static_cast<int32_t>(run_start + 1));
      store.group_length_.push_back(static_cast<int32_t>(length));
    }
    run_start = j;
  }
  store.group_name_.reserve(store.group_start_.size());
  for (const int32_t start : store.group_start_) store.group_name_.push_back(store.Word(start));
}

void InsertPhrase(TPhraseStore& store, std::string_view text) {
  if (store.PhraseCount() >= kMaxPhrases) {
    throw TooManyPhrases();
  }
  store.inserted_.emplace_back(text);
}

std::string_view GroupElements::operator[](int r) const {
  const int phrase = PhraseOf(r);
  if (r >= run_length_) return store_->Phrase(phrase);
  return mode_ == TReadMode::rmCsv ? store_->Line(phrase) : store_->Phrase(phrase);
}

void GroupElements::Prefetch(int r) const {
  if (r < run_length_) store_->PrefetchLine(phrases_[static_cast<size_t>(r)]);
}

GroupElements ListGroupElements(const TPhraseStore& store, int g, TReadMode mode,
                                bool with_inserted, int from, int count) {
  GroupElements list;
  list.store_ = &store;
  list.mode_ = mode;
  list.run_length_ = count >= 0 ? count : store.GroupRunLength(g);
  list.phrases_.resize(static_cast<size_t>(list.run_length_));
  store.WordPhrases(store.GroupStart(g) + (count >= 0 ? from : 0), list.run_length_, list.phrases_.data());
  if (with_inserted) {
    const std::string_view name = store.GroupName(g);
    for (int k = store.ShownPhraseCount() + 1; k <= store.PhraseCount(); ++k) {
      if (SubstringPos(name, store.Phrase(k)) > 0) list.inserted_.push_back(k);
    }
  }
  return list;
}

Error TooManyWords() { return Error("Too many words: the limit is " + std::to_string(kMaxWords)); }

}  // namespace tv
