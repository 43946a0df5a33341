// A whole Start on the fuzzer's bytes, in both read modes: load, split,
// group, find each word's line again by the place ranks, list every group,
// insert a phrase and list again, checking the store's invariants after
// each step. Then Start again with grouping
// options drawn from the last two bytes, against the plain transcription of
// the options' rule (reference.h): the same tokens (in the same order in the
// groups' runs), the same groups, names and element lines.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tokens.h"
#include "import/records.h"
#include "platform/errors.h"
#include "platform/substring.h"
#include "reference.h"

namespace {

std::string TempFile() {
  char path[] = "/tmp/tarvolin-fuzz-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  ::close(fd);
  static std::string name;
  name = path;
  std::atexit([] { ::unlink(name.c_str()); });
  return name;
}

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TempFile();
  if (size < 2) return 0;
  // First byte: the count (-2..13); second: the inserted phrase's length.
  const int32_t count = static_cast<int32_t>(data[0] % 16) - 2;
  const size_t insert_len = std::min<size_t>(data[1], size - 2);
  const std::string insert(reinterpret_cast<const char*>(data) + 2, insert_len);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Files that are no text lists (UTF-16, UTF-32, workbooks) are imported:
  // the import target covers them.
  if (tv::NeedsImport(std::string_view(bytes).substr(0, 4096))) return 0;
  std::vector<std::string> lines = tv::reference::Lines(bytes);
  // A UTF-8 byte-order mark is no part of the first line.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);

  tv::TPhraseStore store;
  for (const tv::TReadMode mode : {tv::TReadMode::rmText, tv::TReadMode::rmCsv}) {
    tv::Start(store, path, mode, std::to_string(count));
    Require(store.PhraseCount() == static_cast<int>(lines.size()), "phrase count");
    for (int k = 1; k <= store.PhraseCount(); ++k) {
      Require(store.Line(k) == lines[k - 1], "line");
      const size_t comma = lines[k - 1].find(',');
      const std::string phrase = mode == tv::TReadMode::rmText ? lines[k - 1]
                                 : comma == std::string::npos  ? std::string()
                                                               : lines[k - 1].substr(0, comma);
      Require(store.Phrase(k) == phrase, "phrase");
    }
    Require(tv::reference::CheckStore(store, count).empty(), tv::reference::CheckStore(store, count));
    // Each word's line again from the place ranks, and each run's lines.
    const tv::PlaceRanks ranks = store.RankPlaces();
    std::vector<uint64_t> seen(static_cast<size_t>(store.PhraseCount()) / 64 + 1, 0);
    std::vector<uint64_t> summary(static_cast<size_t>(store.PhraseCount()) / 4096 + 1, 0);
    for (int g = 1; g <= store.GroupCount(); ++g) {
      const int run = store.GroupRunLength(g);
      std::vector<int32_t> ranked(static_cast<size_t>(run));
      store.WordPhrases(store.GroupStart(g), run, ranked.data(), &ranks);
      std::vector<uint32_t> want;
      for (int r = 0; r < run; ++r) {
        const int phrase = store.WordPhrase(store.GroupStart(g) + r);
        Require(ranked[static_cast<size_t>(r)] == phrase, "ranked phrase");
        want.push_back(static_cast<uint32_t>(phrase - 1));
      }
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      std::vector<uint32_t> lines(static_cast<size_t>(run)), scratch(static_cast<size_t>(run));
      lines.resize(static_cast<size_t>(
          store.RunLines(store.GroupStart(g), run, lines.data(), scratch.data(), seen.data(), summary.data(), &ranks)));
      Require(lines == want, "run lines");
    }
    tv::InsertPhrase(store, insert);
    for (int g = 1; g <= store.GroupCount(); ++g) {
      for (const tv::TReadMode list_mode : {tv::TReadMode::rmText, tv::TReadMode::rmCsv}) {
        const tv::GroupElements elements = tv::ListGroupElements(store, g, list_mode, true);
        const int run = store.GroupRunLength(g);
        const bool matches = tv::SubstringPos(store.GroupName(g), insert) > 0;
        Require(elements.size() == run + (matches ? 1 : 0), "listing size");
        for (int r = 0; r < run; ++r) {
          const int phrase = store.WordPhrase(store.GroupStart(g) + r);
          Require(elements[r] == (list_mode == tv::TReadMode::rmCsv ? store.Line(phrase)
                                                                    : store.Phrase(phrase)),
                  "element");
        }
        if (matches) Require(elements[run] == insert, "inserted element");
      }
    }
  }

  // Grouping options from the last two bytes.
  const uint8_t b = data[size - 1], b2 = data[size - 2];
  tv::GroupingOptions options;
  options.tokens = (b2 & 0x80) ? tv::TTokenRule::kDictionary
                  : (b & 1)     ? tv::TTokenRule::kWords
                                : tv::TTokenRule::kSpaces;
  options.letter_case = (b & 2) ? tv::TCaseRule::kUnicode : tv::TCaseRule::kAscii;
  if (b & 4) {
    static const std::vector<std::string> languages = tv::StemLanguages();
    options.stems = languages[b2 % languages.size()];
  }
  options.ngram = 1 + (b >> 3) % 3;
  options.min_length = (b >> 5) & 3;
  if ((b2 & 0x40) && !lines.empty()) options.stop_words = tv::reference::SplitTokens(lines[0], options.tokens);
  if (b2 & 0x20) options.stop_words.push_back("\x01\x02");  // the options path, dropping nothing more
  for (const tv::TReadMode mode : {tv::TReadMode::rmText, tv::TReadMode::rmCsv}) {
    tv::Start(store, path, mode, std::to_string(count), nullptr, {}, options);
    std::vector<std::string> phrases;
    for (int k = 1; k <= store.LoadedCount(); ++k) phrases.emplace_back(store.Phrase(k));
    std::vector<tv::reference::OptionToken> sorted;
    const std::vector<tv::reference::RefGroup> groups = tv::reference::Groups(phrases, options, count, &sorted);
    Require(store.WordCount() == static_cast<int>(sorted.size()), "option token count");
    // Words of n-grams too rare for a group may lie outside the runs in any order.
    Require(tv::reference::WordsDiffer(store, sorted, groups) == 0, "option tokens");
    Require(store.GroupCount() == static_cast<int>(groups.size()), "option group count");
    for (int g = 1; g <= store.GroupCount(); ++g) {
      Require(store.GroupName(g) == groups[g - 1].name, "option group name");
      Require(store.GroupStart(g) == groups[g - 1].start, "option group start");
      Require(store.GroupRunLength(g) == groups[g - 1].length, "option run length");
      const tv::GroupElements elements = tv::ListGroupElements(store, g, mode, false);
      for (int r = 0; r < elements.size(); ++r) {
        const int phrase = sorted[groups[g - 1].start + r - 1].phrase;
        Require(elements[r] == (mode == tv::TReadMode::rmCsv ? store.Line(phrase) : store.Phrase(phrase)),
                "option element");
      }
    }
  }
  return 0;
}
