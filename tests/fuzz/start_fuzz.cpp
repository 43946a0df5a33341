// A whole Start on the fuzzer's bytes, in both read modes: load, split,
// group, list every group, insert a phrase and list again, checking the
// store's invariants after each step.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/store.h"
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
  const std::vector<std::string> lines = tv::reference::Lines(bytes);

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
  return 0;
}
