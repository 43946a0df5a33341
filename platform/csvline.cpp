/*
 * Writes and reads single fields of a CSV line. Writing adds quotes only where the field's bytes
 * call for them; reading walks the line from its start, field by field, and copies text out only
 * for the field asked for.
 */
#include "platform/csvline.h"

namespace tv {

void AppendCsvField(std::string_view field, std::string* out) {
  if (!CsvNeedsQuotes(field)) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (const char ch : field) {
    if (ch == '"') out->push_back('"');
    out->push_back(ch);
  }
  out->push_back('"');
}

// Returning false leaves *out as it was, since it is cleared only on reaching field n. An empty
// line still has a field 1, the empty text.
bool CsvField(std::string_view line, size_t n, std::string* out) {
  size_t pos = 0;
  for (size_t f = 1;; ++f) {
    const bool wanted = f == n;
    if (wanted) out->clear();
    if (pos < line.size() && line[pos] == '"') {
      // A quoted field: up to the quote not doubled.
      for (++pos; pos < line.size(); ++pos) {
        if (line[pos] == '"') {
          if (pos + 1 < line.size() && line[pos + 1] == '"') {
            if (wanted) out->push_back('"');
            ++pos;
            continue;
          }
          ++pos;
          break;
        }
        if (wanted) out->push_back(line[pos]);
      }
      // Bytes between the closing quote and the comma belong to the field.
      const size_t comma = line.find(',', pos);
      const size_t end = comma == std::string_view::npos ? line.size() : comma;
      if (wanted) {
        // With n = 2, the line a,"x""y"z,b gives x"yz: the loop yields x"y and this adds the z.
        out->append(line.substr(pos, end - pos));
        return true;
      }
      if (comma == std::string_view::npos) return false;
      pos = comma + 1;
    } else {
      const size_t comma = line.find(',', pos);
      if (wanted) {
        out->assign(line.substr(pos, comma == std::string_view::npos ? line.size() - pos : comma - pos));
        return true;
      }
      if (comma == std::string_view::npos) return false;
      pos = comma + 1;
    }
  }
}

}  // namespace tv
