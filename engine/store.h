// The phrase store and the grouping: loading a phrase file, splitting its
// phrases into words, sorting the words and forming groups, listing a
// group's elements and inserting typed phrases.
//
// Ownership: the store owns the phrase file's bytes in one buffer. Lines,
// loaded phrases, words and group names are views into that buffer; inserted
// phrases are owned strings. Option tokens (engine/tokens.h) that are no
// substring of their phrase, such as n-grams, are views into the word set's
// own buffer (engine/wordset.h). Every view handed out stays valid until the
// next LoadPhrases on the store (or, for inserted phrases, until it is
// destroyed).
//
// Numbers are 1-based as the system counts them: phrase k, word i, group g.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options.h"
#include "engine/wordset.h"
#include "import/records.h"
#include "platform/errors.h"
#include "platform/lines.h"
#include "platform/textreader.h"

namespace tv {

enum class TReadMode { rmText, rmCsv };

// Capacities. Going past one ends the operation with Error(text below) and
// leaves the store consistent.
constexpr int kMaxPhrases = 3500000;  // "Too many phrases: the limit is 3500000"
constexpr int kMaxWords = 15000000;   // "Too many words: the limit is 15000000"
constexpr int kMaxGroups = 100000;    // "Too many groups: the limit is 100000; raise ..."

// The phrase of every place as a rank, for many lookups at once (the lines
// of every group): for each block of 256 places the phrases that start
// before it, and for each phrase the low byte of its start. A lookup reads
// its block's count, then the few start bytes of the block's phrases
// (lines of about 34 bytes put 7 in a block). Made by
// TPhraseStore::RankPlaces, for places that are offsets in the file; owns
// its arrays: a byte a phrase and 4 bytes a block (5.4 MB for a file of
// 119 MB in 3.5M lines), so that most lookups stay in the cache.
class PlaceRanks {
 public:
  bool empty() const { return before_.empty(); }
  // The phrase (1-based) of the word at `place`, as
  // TPhraseStore::PhraseOfPlace gives it. Cost: a block's count and the
  // start bytes of its phrases.
  int Phrase(uint32_t place) const {
    const uint32_t block = place >> kShift;
    uint32_t k = before_[block];
    const uint32_t end = before_[block + 1];
    const uint8_t low = static_cast<uint8_t>(place);
#ifdef __SSE2__
    // The block's start bytes ascend: those at or below `low` come first,
    // 16 compared at once (low_ is padded for the last load).
    const __m128i at = _mm_set1_epi8(static_cast<char>(low));
    for (;; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low_.data() + k));
      const unsigned below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, at), at)));
      const uint32_t n = static_cast<uint32_t>(std::countr_one(below));
      if (n < 16 || k + 16 >= end) return static_cast<int>(std::min(k + n, end));
    }
#else
    while (k < end && low_[k] <= low) ++k;
    return static_cast<int>(k);
#endif
  }
  // Asks for what Phrase(place) reads: first the block's count, then (once
  // that is in the cache) the start bytes.
  void PrefetchBlock(uint32_t place) const { __builtin_prefetch(&before_[place >> kShift]); }
  void PrefetchStarts(uint32_t place) const { __builtin_prefetch(&low_[before_[place >> kShift]]); }

 private:
  friend class TPhraseStore;
  static constexpr int kShift = 8;     // 256 places a block
  BigVector<uint32_t> before_;  // of block b: the phrases that start before it; then the phrase count
  BigVector<uint8_t> low_;      // of phrase k (0-based): the low byte of its start; then kPad bytes
  static constexpr size_t kPad = 16;
};

class TPhraseStore {
 public:
  // Number of valid phrases: the loaded ones, then the inserted ones.
  int PhraseCount() const { return loaded_ + static_cast<int>(inserted_.size()); }
  // Number of lines of the last load.
  int LoadedCount() const { return loaded_; }
  int WordCount() const { return static_cast<int>(set_.words.size()); }
  int GroupCount() const { return static_cast<int>(group_start_.size()); }

  // The phrases of the last load: those after it are the inserted ones.
  // Start (its load) is the one writer.
  int ShownPhraseCount() const { return shown_; }

  // For tests only: whether loads keep the lines packed, as they do for
  // files under 4 GiB (the default); false keeps them as views, as for
  // bigger files, so that tests reach that way on small files.
  void PackLinesForTesting(bool pack) { pack_lines_ = pack; }

  // How the last load's file was imported (LoadImported), or null when it
  // was read as a text list file.
  const ImportReport* Imported() const { return imported_ ? &import_ : nullptr; }

  // The file buffer of the last load, and whether its lines are packed
  // (then the buffer is under 4 GiB, and plain words may be placed by
  // their offset in it: WordSet::offset_places).
  const char* FileBytes() const { return file_.bytes.get(); }
  bool LinesPacked() const { return !packed_.empty(); }

  // Asks for what Line(k) and Phrase(k) read first (loaded k), ahead of the
  // call. Changes nothing. Cost: O(1).
  void PrefetchLine(int k) const {
    const size_t at = static_cast<size_t>(k - 1);
    __builtin_prefetch(packed_.empty() ? static_cast<const void*>(&file_.lines[at]) : packed_.OffsetAddress(at));
    if (!phrase_length_.empty()) __builtin_prefetch(&phrase_length_[at]);
  }
  // Line k (1..LoadedCount()) as read.
  std::string_view Line(int k) const {
    return packed_.empty() ? file_.lines[k - 1] : packed_[static_cast<size_t>(k - 1)];
  }
  // Of loaded line k of a CSV list (rmCsv, not imported): the offset of its
  // first comma when that is past the line's start; else 0 (no comma, a
  // comma first, or another kind of list). Cost: O(1).
  uint32_t CsvFirstComma(int k) const {
    return phrase_length_.empty() || !phrase_start_.empty() ? 0 : phrase_length_[static_cast<size_t>(k - 1)];
  }
  // Phrase k (1..PhraseCount()).
  std::string_view Phrase(int k) const;
  // Takes `set` as the store's words, made by SplitWords or SplitTokens
  // from this store's phrases since its last load; its words and groups
  // so far are dropped. Cost: O(phrases + places) to index the places.
  void AdoptWords(WordSet set);

  // Word i (1..WordCount()) and the number of its phrase (after BuildGroups,
  // n-grams outside the groups' runs are in no set order). After SplitTokens
  // a word is an option token: its text, an n-gram's parts joined by one
  // space. Cost: a binary search over a few cache lines; in a file of
  // 4 GiB or more, a plain word's text also scans at most kWordStride words
  // of its phrase.
  std::string_view Word(int i) const;
  int WordPhrase(int i) const { return PhraseOfPlace(set_.words[i - 1].place); }
  // WordPhrase of words i..i+count-1 into out[0..count): the same numbers,
  // several times faster for long runs, since the lookups overlap; by
  // `ranks` when given and not empty (RankPlaces).
  void WordPhrases(int i, int count, int32_t* out, const PlaceRanks* ranks = nullptr) const;
  // The distinct phrases of words i..i+count-1, each once and 0-based
  // (phrase k + 1 as k), in the order their first words come, into
  // out[0..n) (`count` numbers); returns n. Marks each in `seen`, a bit a
  // phrase (PhraseCount() / 64 + 1 words) that must hold none of them, and
  // leaves the marks for the caller to clear. Cost: WordPhrases' lookups
  // and a bit a word.
  int DistinctLines(int i, int count, uint32_t* out, uint64_t* seen, const PlaceRanks* ranks = nullptr) const;
  // DistinctLines ascending. `out` and `scratch` hold `count` numbers each;
  // scratch's are lost. `seen` (as DistinctLines') and `summary`, a bit a
  // word of `seen` (PhraseCount() / 4096 + 1 words), are all clear, and
  // left so. Cost: with `ranks` and a run of 256 words or more, the sort
  // of its places (SortNumbers) and their lookups in file order; else
  // DistinctLines', then a read of the summary's words between the first
  // line and the last and of the marked words of `seen`, or, for lines
  // spread thin over a long file, the lines' sort.
  int RunLines(int i, int count, uint32_t* out, uint32_t* scratch, uint64_t* seen, uint64_t* summary,
               const PlaceRanks* ranks = nullptr) const;
  // Returns the ranks of the places for RunLines: empty when the places
  // are not offsets in the file. Changes nothing. Cost: O(phrases +
  // places / 256) time, on the machine's cores; memory: a byte a phrase
  // and 4 bytes a block of 256 places.
  PlaceRanks RankPlaces() const;
  // Group g (1..GroupCount()): its name, the index of its run's first word
  // and the run's length.
  std::string_view GroupName(int g) const { return group_name_[g - 1]; }
  int GroupStart(int g) const { return group_start_[g - 1]; }
  int GroupRunLength(int g) const { return group_length_[g - 1]; }

 private:
  friend void LoadPhrases(TPhraseStore&, TextReader&, TReadMode);
  friend void LoadImported(TPhraseStore&, const std::string&, const ImportSettings&, bool*);
  friend void BuildGroups(TPhraseStore&, std::string_view,
                          const std::function<void(const char*)>&);
  friend void InsertPhrase(TPhraseStore&, std::string_view);
  friend class GroupElements;

  void ClearGroups();
  void ClearWords();
  void Unload();  // drops everything a load brought
  // The phrase (1-based) of the word at `place`. Cost: a binary search
  // over the phrases of its block of places, a few cache lines.
  int PhraseOfPlace(uint32_t place) const;
  // Calls found(r, PhraseOfPlace(place(r))) for r = 0 .. count - 1, with
  // the lookups asked for ahead so that their misses overlap; by `ranks`
  // (RankPlaces) when given and not empty, a block's count and its start
  // bytes a place.
  template <class Place, class Found>
  void PhrasesOfPlaces(int count, Place place, Found found, const PlaceRanks* ranks = nullptr) const;
  // The first place of phrase k + 1 (0-based k): its offset, or its first
  // word's index; and where that number is kept.
  uint32_t PlaceStart(size_t k) const {
    return set_.offset_places ? packed_.Offset(k) : set_.first_word[k];
  }
  const void* PlaceStartAddress(size_t k) const {
    return set_.offset_places ? packed_.OffsetAddress(k) : &set_.first_word[k];
  }
  // Sets block_phrase_ for the words' places. Cost: O(phrases + blocks).
  void IndexPlaces();

  TextLines file_;       // the phrase file's bytes, and its lines when they are not packed
  PackedLines packed_;   // the lines, when the file is under 4 GiB
  BigVector<uint32_t> phrase_length_;     // rmCsv and imported: length of each phrase
  BigVector<uint32_t> phrase_start_;      // imported: each phrase's start from its line's
  bool imported_ = false;
  ImportReport import_;
  int loaded_ = 0;
  std::deque<std::string> inserted_;      // never moved: views of them stay valid
  WordSet set_;
  // Of each block of 2^block_shift_ places: the 0-based phrase that holds
  // its first place (the last one starting at or before it); then the last
  // phrase. A place's phrase lies between its block's entry and the next.
  int block_shift_ = 0;
  BigVector<uint32_t> block_phrase_;
  std::vector<std::string_view> group_name_;
  std::vector<int32_t> group_start_;
  std::vector<int32_t> group_length_;
  int shown_ = 0;
  bool pack_lines_ = true;
};

// Start, whole: LoadPhrases, SplitWords and BuildGroups on `store`, then
// every phrase counts as shown (ShownPhraseCount() = PhraseCount()). Calls
// stage(name), when set, as each stage begins ("reading", "splitting",
// "sorting", "grouping"); what it throws ends Start there, as a failure
// would. With `options` that change the tokens (ChangesTokens()),
// SplitTokens (engine/tokens.h) takes SplitWords' place; options that
// CheckGroupingOptions refuses throw its Error before anything changes
// (*store_changed false). Returns with the new groups in the store. Throws what the
// stages throw; *store_changed (when given) then says whether the store had
// changed: false when the file could not be opened (the store is as it
// was), true otherwise (the store holds no groups). Cost: the three stages.
//
// loaded(), when set, is called once the lines are loaded, before they
// are split. From then on Start changes no loaded line (Line, Phrase,
// LoadedCount, Imported), so that what loaded() starts may read them on
// other threads while Start goes on.
//
// With `import`, the file is read through the import layer
// (LoadImported) as it says; without, a file that must be imported to be
// read at all (NeedsImport: UTF-16 or UTF-32, a workbook) is imported with
// everything found from it, and any other is read as a text list file.
void Start(TPhraseStore& store, const std::string& path, TReadMode mode,
           std::string_view min_repeat_text, bool* store_changed = nullptr,
           const std::function<void(const char*)>& stage = {},
           const GroupingOptions& options = {}, const ImportSettings* import = nullptr,
           const std::function<void()>& loaded = {});

// Start on the open `source` (standard input, say), which it closes; the
// store changes from the first read on.
void Start(TPhraseStore& store, TextReader& source, TReadMode mode,
           std::string_view min_repeat_text, bool* store_changed = nullptr,
           const std::function<void(const char*)>& stage = {},
           const GroupingOptions& options = {}, const std::function<void()>& loaded = {});

// The stages of Start, callable one by one (the benchmarks time them).
//
// Returns the failure of a split past kMaxWords ("Too many words: the limit
// is 15000000"), for both splits.
Error TooManyWords();

// Splits the loaded phrases as Start does, SplitTokens (engine/tokens.h)
// when `options` change the tokens (ChangesTokens()), else SplitWords, and
// the store adopts the words. Its earlier words and groups are dropped
// first, so that two sets never sit in memory together. The options must
// pass CheckGroupingOptions. Throws what the split throws (no words kept).
void SplitPhrases(TPhraseStore& store, const GroupingOptions& options);

// Reads the phrase file at `path` into the store: each line becomes a line
// and a phrase (in rmCsv the bytes before the first comma, empty without
// one). Inserted phrases, words and groups are dropped. Throws FileError when
// the file cannot be opened (store unchanged) or read (store empty), and
// Error("Too many phrases...") past kMaxPhrases (store empty). Cost: one read
// of the file plus O(bytes).
void LoadPhrases(TPhraseStore& store, const std::string& path, TReadMode mode);

// LoadPhrases from the open `reader` (its remaining bytes); the store
// changes even when reading then fails. The reader is left open.
void LoadPhrases(TPhraseStore& store, TextReader& reader, TReadMode mode);

// Reads the file at `path` through the import layer (ImportRecords,
// import/records.h) as `settings` say: line k is record k as a CSV line,
// phrase k its phrase cell, in both read modes; Imported() then describes
// the file. Inserted phrases, words and groups are dropped. Throws what
// ImportRecords throws: when the first records show the fault (a file that
// cannot be opened, an unknown encoding or column, a damaged workbook) the
// store is unchanged, else empty; Error("Too many phrases...") past
// kMaxPhrases (store empty). Cost: ImportRecords' plus O(records).
// *store_changed (when given) says whether the store changed.
void LoadImported(TPhraseStore& store, const std::string& path, const ImportSettings& settings,
                  bool* store_changed = nullptr);

// Returns the words of the loaded phrases of `store`, split at space bytes
// (32), in phrase order; the store does not change. Sets *low_byte, when
// given, to whether a word has a byte below the space. Throws
// Error("Too many words...") past `max_words` (past kMaxWords by default:
// a caller that keeps fewer words may allow more). Cost: O(bytes of the
// phrases), on two threads for big files.
WordSet SplitWords(const TPhraseStore& store, size_t max_words = kMaxWords, bool* low_byte = nullptr);

// Sorts the words with QuickSortNoCase and keeps one group per run of equal
// words at least TextToInt(min_repeat_text) long, named after the run's first
// word. Where the words came with their keys' counts (n-grams), the sort
// leaves alone the parts that hold only words of keys met fewer times than
// the count: the groups' runs are as the whole sort makes them, the other
// words lie between them in no set order. Throws the conversion error after
// the whole sort (no groups), and Error("Too many groups...") past
// kMaxGroups (no groups). Cost: O(w log w).
void BuildGroups(TPhraseStore& store, std::string_view min_repeat_text);

// BuildGroups that calls after_sort("grouping"), when set, between the sort
// and the forming of the groups; what it throws ends BuildGroups there, with
// no groups.
void BuildGroups(TPhraseStore& store, std::string_view min_repeat_text,
                 const std::function<void(const char*)>& after_sort);

// Stores `text` as a new phrase after the others. Throws Error("Too many
// phrases...") when the store holds kMaxPhrases already (nothing changes).
void InsertPhrase(TPhraseStore& store, std::string_view text);

// The element lines of one group, as a view over the store that holds only
// each element's phrase number: the element of each word of the group's run
// (its phrase, or in rmCsv its whole line), then the inserted phrases that
// contain the group's name. Made by ListGroupElements; valid until the store
// is loaded again.
class GroupElements {
 public:
  GroupElements() = default;
  int size() const { return run_length_ + static_cast<int>(inserted_.size()); }
  // Element r (0-based).
  std::string_view operator[](int r) const;
  // Asks for what operator[](r) reads first (its line's entry), ahead of
  // the call. Changes nothing. Cost: O(1).
  void Prefetch(int r) const;
  // Whether element r is a loaded phrase's (of the run), not an inserted one.
  bool Loaded(int r) const { return r < run_length_; }
  // The number of element r's phrase.
  int PhraseOf(int r) const {
    return r < run_length_ ? phrases_[static_cast<size_t>(r)] : inserted_[static_cast<size_t>(r - run_length_)];
  }

 private:
  friend GroupElements ListGroupElements(const TPhraseStore&, int, TReadMode, bool, int, int);
  const TPhraseStore* store_ = nullptr;
  TReadMode mode_ = TReadMode::rmText;
  int run_length_ = 0;
  std::vector<int32_t> phrases_;   // of the run's words, in run order
  std::vector<int32_t> inserted_;  // phrase numbers
};

// Lists group g (1..GroupCount()) in `mode`, with the matching inserted
// phrases (case-sensitive substring test on the group's name) when
// `with_inserted`. With `count` >= 0, lists only the run's words [from,
// from + count) (0 <= from, from + count <= the run's length), then the
// inserted phrases as asked: a slice of the list. Cost: WordPhrases over the
// run or slice (4 bytes an element), O(bytes of inserted phrases).
GroupElements ListGroupElements(const TPhraseStore& store, int g, TReadMode mode,
                                bool with_inserted, int from = 0, int count = -1);

}  // namespace tv
