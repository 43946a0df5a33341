/*
 * Turns groups into negative keywords, splits them over files, and finds and lists the lines they
 * block. NegativeForms gives the list whose order the rest rely on: BlockedLines returns one list
 * of lines per form at the same index, and WriteNegativesPreview pairs the two by that index.
 * NegativeFilePaths must be called with the number of forms before WriteNegatives, which derives
 * each file's slice from its position in the paths. Forms and phrases are compared by case key
 * alone, so stems, stop words and the minimum length play no part in a match.
 */
#include "engine/negatives.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/tokens.h"
#include "platform/replacement.h"
#include "platform/textwriter.h"

namespace tv {
namespace {

// The case keys of the tokens of `text`.
std::vector<std::string> Keys(std::string_view text, const GroupingOptions& options, PhraseTokenizer& tokenizer) {
  std::vector<std::string> keys;
  for (const std::string_view token : tokenizer.Tokens(text)) {
    keys.emplace_back();
    AppendCaseKey(token, options.CaseInForce(), &keys.back());
  }
  return keys;
}

}  // namespace

std::vector<std::string> NegativeForms(const TPhraseStore& store, const std::vector<int>& groups,
                                       const GroupingOptions& options) {
  std::vector<std::string> forms;
  // Shared by all the groups, so a form met in two of them is returned once, at its place in the
  // earlier one.
  std::unordered_set<std::string> seen;
  std::string key;
  for (const int g : groups) {
    for (int r = 0; r < store.GroupRunLength(g); ++r) {
      const std::string_view form = store.Word(store.GroupStart(g) + r);
      key.clear();
      AppendCaseKey(form, options.CaseInForce(), &key);
      if (seen.insert(key).second) forms.emplace_back(form);
    }
  }
  return forms;
}

std::vector<std::string> NegativeFilePaths(const std::string& path, size_t count) {
  std::vector<std::string> paths{path};
  if (StandardOutput::Names(path)) return paths;  // one stream: no NAME-2 beside it
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only in the last path component and not as its first character after a slash:
  // "a.b/list" and "a/.list" have no extension, so the number goes at their end.
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const std::string ext = has_ext ? path.substr(dot) : "";
  // File n is needed when the n - 1 files before it cannot hold all: 5000 negatives take one file,
  // 10001 take three. A count of 0 still gives `path`.
  for (size_t n = 2; (n - 1) * kNegativesPerFile < count; ++n) paths.push_back(stem + "-" + std::to_string(n) + ext);
  return paths;
}

void WriteNegatives(const std::vector<std::string>& forms, NegativeMatch match,
                    const std::vector<std::string>& paths) {
  for (size_t f = 0; f < paths.size(); ++f) {
    WriteWhole(paths[f], [&](LineOutput& out) {
      // The last file runs to the end of the forms, so a lone standard output gets them all. The
      // earlier files are taken as full, without a check against the number of forms.
      const size_t end = f + 1 == paths.size() ? forms.size() : (f + 1) * kNegativesPerFile;
      for (size_t i = f * kNegativesPerFile; i < end; ++i) {
        out.WriteLine(match == NegativeMatch::kPhrase ? "\"" + forms[i] + "\"" : "[" + forms[i] + "]");
      }
    });
  }
}

std::vector<std::vector<int>> BlockedLines(const TPhraseStore& store, const std::vector<std::string>& forms,
                                           NegativeMatch match, const GroupingOptions& options) {
  // The negatives by their first word's key; each line's tokens are keyed
  // once and tried against the negatives their words begin.
  std::vector<std::vector<std::string>> words(forms.size());
  std::unordered_map<std::string, std::vector<size_t>> by_first;
  PhraseTokenizer tokenizer(options.tokens);
  for (size_t n = 0; n < forms.size(); ++n) {
    words[n] = Keys(forms[n], options, tokenizer);
    // A form without tokens has no first word to index, so its list of lines stays empty.
    if (!words[n].empty()) by_first[words[n][0]].push_back(n);
  }
  std::vector<std::vector<int>> blocked(forms.size());
  // Lines count from 1, so 0 means none yet. Without this, "shoe" would take the line "shoe shoe"
  // twice.
  std::vector<size_t> last(forms.size(), 0);  // the last line each negative took, to take it once
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    const std::vector<std::string> keys = Keys(store.Phrase(k), options, tokenizer);
    for (size_t at = 0; at < keys.size(); ++at) {
      // An exact match can only begin at the first token.
      if (match == NegativeMatch::kExact && at > 0) break;
      const auto found = by_first.find(keys[at]);
      if (found == by_first.end()) continue;
      for (const size_t n : found->second) {
        const std::vector<std::string>& w = words[n];
        // The length test must come before std::equal, which reads w.size() keys from `at` on with
        // no end of its own. For "red shoe" in "red red shoe", position 0 fails and position 1
        // matches.
        if (at + w.size() > keys.size() || last[n] == static_cast<size_t>(k)) continue;
        if (match == NegativeMatch::kExact && w.size() != keys.size()) continue;
        if (std::equal(w.begin(), w.end(), keys.begin() + static_cast<ptrdiff_t>(at))) {
          blocked[n].push_back(k);
          last[n] = static_cast<size_t>(k);
        }
      }
    }
  }
  return blocked;
}

void WriteNegativesPreview(const TPhraseStore& store, TReadMode mode, const std::vector<std::string>& forms,
                           const std::vector<std::vector<int>>& blocked, const MetricColumns* columns,
                           const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    std::vector<std::string> header = {"negative", "element"};
    if (columns != nullptr) {
      for (const LineMetric& m : columns->metrics) header.push_back(m.name);
    }
    rows.Header(header);
    for (size_t n = 0; n < forms.size(); ++n) {
      for (const int k : blocked[n]) {
        rows.Text(forms[n]);
        rows.Text(mode == TReadMode::rmCsv ? store.Line(k) : store.Phrase(k));
        if (columns != nullptr) {
          for (const LineMetric& m : columns->metrics) {
            const int64_t v = m.Value(static_cast<size_t>(k - 1));
            if (v != kNoValue) {
              rows.Fixed(v);
            } else {
              // A missing value still takes a cell, so later metrics stay under their headers.
              rows.Empty();
            }
          }
        }
        rows.EndRow();
      }
    }
  });
}

}  // namespace tv
