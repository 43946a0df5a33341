// Start: the one conductor of the stages (engine/store.h), for the windows,
// the command line and the benchmarks.
#include "engine/store.h"
#include "engine/options.h"
#include "engine/tokens.h"
#include "platform/textreader.h"

namespace tv {

void SplitPhrases(TPhraseStore& store, const GroupingOptions& options) {
  store.AdoptWords(WordSet{});  // the earlier words go before the new ones come
  store.AdoptWords(options.ChangesTokens() ? SplitTokens(store, options) : SplitWords(store));
}

namespace {

// Start after its options were checked.
void StartChecked(TPhraseStore& store, TextReader& source, TReadMode mode,
                  std::string_view min_repeat_text, bool* store_changed,
                  const std::function<void(const char*)>& stage,
                  const GroupingOptions& options, const std::function<void()>& loaded) {
  const auto begin = [&](const char* name) {
    if (stage) stage(name);
  };
  if (store_changed != nullptr) *store_changed = true;
  begin("reading");
  LoadPhrases(store, source, mode);
  source.Close();
  if (loaded) loaded();
  begin("splitting");
  SplitPhrases(store, options);
  begin("sorting");
  BuildGroups(store, min_repeat_text, stage);
}

}  // namespace

void Start(TPhraseStore& store, const std::string& path, TReadMode mode,
           std::string_view min_repeat_text, bool* store_changed,
           const std::function<void(const char*)>& stage, const GroupingOptions& options,
           const ImportSettings* import, const std::function<void()>& loaded) {
  if (store_changed != nullptr) *store_changed = false;
  CheckGroupingOptions(options);  // bad options change nothing
  const ImportSettings found;  // everything found from the file
  if (import == nullptr && NeedsImport(ReadFileHead(path))) import = &found;
  if (import == nullptr) {
    TextReader reader(path);  // a file that cannot be opened changes nothing
    StartChecked(store, reader, mode, min_repeat_text, store_changed, stage, options, loaded);
    return;
  }
  if (stage) stage("reading");
  LoadImported(store, path, *import, store_changed);
  if (loaded) loaded();
  if (stage) stage("splitting");
  SplitPhrases(store, options);
  if (stage) stage("sorting");
  BuildGroups(store, min_repeat_text, stage);
}

void Start(TPhraseStore& store, TextReader& source, TReadMode mode,
           std::string_view min_repeat_text, bool* store_changed,
           const std::function<void(const char*)>& stage, const GroupingOptions& options,
           const std::function<void()>& loaded) {
  if (store_changed != nullptr) *store_changed = false;
  CheckGroupingOptions(options);  // bad options change nothing
  StartChecked(store, source, mode, min_repeat_text, store_changed, stage, options, loaded);
}

}  // namespace tv
