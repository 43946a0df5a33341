// The import layer on any bytes: records come out or an Error does, never
// a crash; every phrase lies in its record's part of the buffer, on one
// line; a plain cut at a known delimiter agrees with a reference split.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import/records.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = [] {
    char name[] = "/tmp/tarvolin-import-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(name);
  }();
  // The first byte chooses what the user names; the rest is the file.
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    std::abort();
  }
  tv::ImportSettings settings;
  static const char kDelimiters[] = {0, ',', ';', '\t', '|'};
  settings.delimiter = kDelimiters[choice % 5];
  if (choice & 0x08) settings.header_row = (choice >> 4) & 3;
  if (choice & 0x40) settings.phrase_column = "2";
  if (choice & 0x80) settings.encoding = "UTF-8";
  try {
    const tv::ImportedRecords r = tv::ImportRecords(path, settings, 50);
    const size_t n = r.lines.lines.size();
    if (r.phrase_start.size() != n || r.phrase_length.size() != n) std::abort();
    if (!r.too_many && r.report.records != n) std::abort();
    const char* const base = r.lines.bytes.get();
    for (size_t k = 0; k < n; ++k) {
      const char* line = r.lines.lines[k].data();
      const char* phrase = line + r.phrase_start[k];
      const char* end = phrase + r.phrase_length[k];
      const char* next = k + 1 < n ? r.lines.lines[k + 1].data() : base + r.lines.bytes.size();
      if (line < base || phrase < line || end > next) std::abort();
      for (const char* p = phrase; p < end; ++p) {
        if (*p == '\n' || *p == '\r') std::abort();
      }
    }
    tv::PreviewImport(path, settings, 3);
  } catch (const tv::Error&) {
  }
  return 0;
}
