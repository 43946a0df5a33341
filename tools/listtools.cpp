#include "tools/listtools.h"

#include "order/nocase.h"
#include "platform/errors.h"
#include "platform/path.h"
#include "platform/replacement.h"
#include "platform/substring.h"

namespace tv {
namespace {

Error TooManyLines(const std::string& path) {
  return Error("Too many lines: the limit is " + std::to_string(kMaxListLines), path);
}

// Copies `source` to `target` opened in `mode`: the source is opened first
// and closed last. On failure both are closed by their destructors, the
// target first (kAppend then cuts it back).
void CopyFile(const std::string& source, const std::string& target, TextWriter::Mode mode) {
  TextReader reader(source);
  TextWriter writer(target, mode);
  CopyLines(reader, writer);
  writer.Close();
  reader.Close();
}

}  // namespace

void CopyLines(TextReader& source, TextWriter& target) {
  source.ForEachLine([&target](std::string_view line) { target.WriteLine(line); });
}

void CopyFileAs(const std::string& source, const std::string& target) {
  CopyFile(source, target, TextWriter::Mode::kCreate);
}

void AppendList(const std::string& main_list, const std::string& add_list) {
  CopyFile(add_list, main_list, TextWriter::Mode::kAppend);
}

std::string CopyToFolder(const std::string& source, const std::string& folder,
                         const std::string& name) {
  std::string target = JoinPath(folder, name);
  CopyFile(source, target, TextWriter::Mode::kCreate);
  return target;
}

void CopyFilesToFolder(const std::vector<std::string>& files, const std::string& folder,
                       const std::function<void(size_t)>& before_each) {
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    if (before_each) before_each(i);
    CopyFile(file, JoinPath(folder, FileNamePart(file)), TextWriter::Mode::kCreate);
  }
}

void CopyFilesAs(const std::vector<std::string>& files, const std::string& folder,
                 const std::string& name, const std::function<void()>& after_each) {
  const std::string target = JoinPath(folder, name);
  for (const std::string& file : files) {
    CopyFile(file, target, TextWriter::Mode::kCreate);
    if (after_each) after_each();
  }
}

int64_t RemoveDuplicates(const std::string& path) {
  // The file stays open from the read to the replacement, so that nothing
  // else writes it in between.
  TextReader reader(path, TextReader::Access::kRewrite);
  TextLines file;
  if (!reader.ReadAll(file, static_cast<size_t>(kMaxListLines))) throw TooManyLines(path);
  const auto& lines = file.lines;

  // Equal ranks are equal lines ignoring case, and rank 0 is the empty line
  // (or one that begins with a byte 0).
  const BigVector<RankedIndex> items = SortedIndexes(PaddedViews{lines});

  FileReplacement writer(reader);
  uint32_t previous = 0;
  int64_t dropped = 0;
  // The lines are read in sorted order, all over the file: each one's view,
  // then its bytes, are asked for ahead, a stage apart, so the misses overlap.
  constexpr size_t kAhead = 16;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&lines[items[i + kAhead].index]);
    if (i + kAhead / 2 < n) __builtin_prefetch(lines[items[i + kAhead / 2].index].data());
    const RankedIndex& item = items[i];
    if (item.key == previous) {
      ++dropped;
      continue;
    }
    writer.WriteLine(lines[item.index]);
    previous = item.key;
  }
  writer.Commit();
  return dropped;
}

void StripFirstColumn(const std::string& path) {
  // The lines stream from the file into the new one beside it; the file is
  // replaced only when every line is written.
  TextReader reader(path, TextReader::Access::kRewrite);
  FileReplacement writer(reader);
  int64_t count = 0;
  reader.ForEachLine([&](std::string_view line) {
    if (++count > kMaxListLines) throw TooManyLines(path);
    const size_t comma = SubstringPos(",", line);
    writer.WriteLine(comma == 0 ? line : line.substr(0, comma - 1));
  });
  writer.Commit();
  reader.Close();
}

}  // namespace tv
