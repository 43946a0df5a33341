// The text-file reader against the reference reader: the same lines, byte
// for byte, for any input; and through a real file, the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <cstdio>

#include "platform/textreader.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = tv::reference::Lines(bytes);

  std::string buffer = bytes + std::string(tv::kTextPad, '\0');
  tv::BigVector<std::string_view> lines;
  const bool complete = tv::SplitTextLines(buffer.data(), size, SIZE_MAX, lines);
  if (!complete || lines.size() != expected.size()) std::abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != expected[i]) std::abort();
  }
  // A limit stops the split with one line past it; the packed split cuts
  // the same lines.
  if (!expected.empty()) {
    const size_t limit = data[0] % expected.size();
    std::string again = bytes + std::string(tv::kTextPad, '\0');
    tv::BigVector<std::string_view> cut;
    if (tv::SplitTextLines(again.data(), size, limit, cut) || cut.size() != limit + 1) std::abort();
    for (size_t i = 0; i < cut.size(); ++i) {
      if (cut[i] != expected[i]) std::abort();
    }
    std::string packed_bytes = bytes + std::string(tv::kTextPad, '\0');
    tv::PackedLines packed;
    if (tv::SplitTextLines(packed_bytes.data(), size, limit, packed) || packed.size() != limit + 1) std::abort();
    for (size_t i = 0; i < packed.size(); ++i) {
      if (packed[i] != expected[i]) std::abort();
    }
  }
  // Through a real file, read in blocks of a few bytes: lines that cross
  // the blocks' edges come out whole.
  static const std::string path = [] {
    char name[] = "/tmp/tarvolin-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    static std::string kept = name;
    std::atexit([] { ::unlink(kept.c_str()); });
    return kept;
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  size_t k = 0;
  tv::TextReader reader(path);
  const size_t count = reader.ForEachLine(
      [&](std::string_view line) {
        if (k >= expected.size() || line != expected[k]) std::abort();
        ++k;
      },
      1 + (size == 0 ? 0 : data[size - 1] % 16));
  if (count != expected.size() || k != expected.size()) std::abort();
  return 0;
}
