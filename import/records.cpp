#include "import/records.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <functional>
#include <memory>
#include <utility>

#include "import/xlsx.h"
#include "platform/csvline.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/textreader.h"

namespace tv {
namespace {

constexpr size_t kBlock = size_t{4} << 20;        // raw bytes read at a time
constexpr size_t kSniffBytes = size_t{256} << 10;  // decoded bytes the delimiter is found in
constexpr size_t kSniffRecords = 100;              // records the header is looked for in
constexpr size_t kMaxCell = size_t{64} << 20;

// ---- Encodings ----

bool Starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The UTF-16 byte order of `head` by its NUL bytes: "UTF-16LE" when more
// than one odd byte in 16 is 0 (spaces, digits, tabs and line ends of
// UTF-16LE text; text of 8-bit units holds no NUL) and even ones seldom
// are, "UTF-16BE" the other way, else "" (also for fewer than 16 bytes).
std::string Utf16ByNuls(std::string_view head) {
  const size_t pairs = std::min<size_t>(head.size(), 4096) / 2;
  if (pairs < 8) return "";  // too little to tell text from stray NULs
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < pairs; ++i) {
    even += head[2 * i] == 0;
    odd += head[2 * i + 1] == 0;
  }
  if (odd * 16 > pairs && even * 8 < odd) return "UTF-16LE";
  if (even * 16 > pairs && odd * 8 < even) return "UTF-16BE";
  return "";
}

// The byte-order mark's encoding, or "".
std::string ByBom(std::string_view head) {
  if (Starts(head, std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32LE";
  if (Starts(head, std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32BE";
  if (Starts(head, "\xEF\xBB\xBF")) return "UTF-8";
  if (Starts(head, "\xFF\xFE")) return "UTF-16LE";
  if (Starts(head, "\xFE\xFF")) return "UTF-16BE";
  return "";
}

// Whether `head` reads as UTF-8: no sequence is malformed (one cut at its
// end aside), or far fewer than are well formed (a UTF-8 list with a few
// stray bytes).
bool ReadsAsUtf8(std::string_view head) {
  const auto* s = reinterpret_cast<const uint8_t*>(head.data());
  const int32_t n = static_cast<int32_t>(std::min<size_t>(head.size(), INT32_MAX));
  size_t good = 0, bad = 0;
  for (int32_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0) {
      ++good;
    } else if (!(n - start < 4 && start + 1 + U8_COUNT_TRAIL_BYTES(s[start]) > n)) {
      ++bad;
    }
  }
  return bad == 0 || bad * 16 < good;
}

// The encoding of a file that begins with `head`, when none is given.
std::string FindEncoding(std::string_view head) {
  std::string name = ByBom(head);
  if (name.empty()) name = Utf16ByNuls(head);
  if (!name.empty() || ReadsAsUtf8(head.substr(0, kSniffBytes))) return name.empty() ? "UTF-8" : name;
  // A legacy code page: ICU's detector suggests one.
  UErrorCode err = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&err);
  std::string found = "windows-1252";
  if (U_SUCCESS(err)) {
    const std::string_view sample = head.substr(0, kSniffBytes);
    ucsdet_setText(detector, sample.data(), static_cast<int32_t>(sample.size()), &err);
    const UCharsetMatch* match = ucsdet_detect(detector, &err);
    if (U_SUCCESS(err) && match != nullptr) {
      const char* n = ucsdet_getName(match, &err);
      if (U_SUCCESS(err) && n != nullptr) found = n;
    }
    ucsdet_close(detector);
  }
  // Spreadsheets write windows-1252 where the detector says ISO-8859-1;
  // text without NUL bytes is no UTF-16 or UTF-32, whatever a short
  // sample suggests.
  if (found == "ISO-8859-1" || found.rfind("UTF-", 0) == 0) found = "windows-1252";
  return found;
}

// Counts and substitutes U+FFFD for malformed or unmappable input.
void CountingSubstitute(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  ++*static_cast<size_t*>(const_cast<void*>(context));
  const UChar replacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Turns the bytes of a file, a block at a time, into UTF-8.
class Decoder {
 public:
  Decoder(const std::string& name, const std::string& path) : utf8_(IsUtf8(name)) {
    if (utf8_) return;
    UErrorCode err = U_ZERO_ERROR;
    cnv_ = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || cnv_ == nullptr) {
      throw Error("Unknown encoding " + QuoteName(name, true), path);
    }
    ucnv_setToUCallBack(cnv_, CountingSubstitute, &replaced_, nullptr, nullptr, &err);
  }
  ~Decoder() {
    if (cnv_ != nullptr) ucnv_close(cnv_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Appends the UTF-8 of raw[0..n) to *out; `last` for the file's end.
  void Decode(const char* raw, size_t n, bool last, std::string* out) {
    const size_t from = out->size();
    if (utf8_) {
      DecodeUtf8(raw, n, last, out);
    } else {
      DecodeIcu(raw, n, last, out);
    }
    // A byte-order mark (U+FEFF) at the start of the text is no text.
    if (!started_ && out->size() > from) {
      started_ = true;
      if (std::string_view(*out).substr(from, 3) == "\xEF\xBB\xBF") out->erase(from, 3);
    }
  }
  size_t replaced() const { return replaced_; }

 private:
  static bool IsUtf8(const std::string& name) {
    std::string n;
    for (const char c : name) {
      if (c != '-' && c != '_') n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return n == "utf8";
  }

  void DecodeUtf8(const char* raw, size_t n, bool last, std::string* out) {
    std::string_view in(raw, n);
    std::string joined;
    if (!carry_.empty()) {
      joined = carry_ + std::string(in);
      carry_.clear();
      in = joined;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const int32_t len = static_cast<int32_t>(in.size());
    int32_t i = 0, clean = 0;  // in[clean..i) is valid and not yet copied
    while (i < len) {
      if (s[i] < 0x80) {
        ++i;
        continue;
      }
      const int32_t start = i;
      UChar32 c;
      U8_NEXT(s, i, len, c);
      if (c >= 0) continue;
      if (!last && start + 1 + U8_COUNT_TRAIL_BYTES(s[start]) > len) {
        out->append(in.substr(clean, start - clean));
        carry_.assign(in.substr(start));
        return;
      }
      out->append(in.substr(clean, start - clean));
      out->append("\xEF\xBF\xBD");
      ++replaced_;
      clean = i;
    }
    out->append(in.substr(clean));
  }

  void DecodeIcu(const char* raw, size_t n, bool last, std::string* out) {
    const char* source = raw;
    const char* const limit = raw + n;
    for (;;) {
      if (units_.size() < n + 4096) units_.resize(n + 4096);
      UChar* const begin = units_.data();
      UChar* target = begin;
      if (lead_ != 0) *target++ = lead_;
      lead_ = 0;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv_, &target, begin + units_.size(), &source, limit, nullptr, last, &err);
      const bool more = err == U_BUFFER_OVERFLOW_ERROR;
      if (U_FAILURE(err) && !more) throw Error("Cannot read the text: " + std::string(u_errorName(err)));
      // A lead surrogate at the end waits for its trail.
      if (target > begin && !last && U16_IS_LEAD(target[-1])) lead_ = *--target;
      AppendUtf8(begin, target - begin, out);
      if (!more) return;
    }
  }

  void AppendUtf8(const UChar* u, int32_t n, std::string* out) {
    if (n == 0) return;
    // Into scratch bytes first: sizing the string for the worst case
    // would write three zero bytes a unit.
    if (bytes_.size() < static_cast<size_t>(n) * 3) bytes_.resize(static_cast<size_t>(n) * 3);
    int32_t written = 0, substituted = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(bytes_.data(), n * 3, &written, u, n, 0xFFFD, &substituted, &err);
    out->append(bytes_.data(), static_cast<size_t>(written));
    replaced_ += static_cast<size_t>(substituted);
  }

  bool utf8_;
  UConverter* cnv_ = nullptr;
  size_t replaced_ = 0;
  bool started_ = false;
  std::string carry_;
  std::vector<UChar> units_;
  std::vector<char> bytes_;
  UChar lead_ = 0;
};

// ---- Columns ----

// `text` case-folded, surrounding spaces dropped.
std::string Folded(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  u.foldCase().toUTF8String(out);
  return out;
}

// The phrase columns' names as keyword tools write them, folded.
const std::vector<std::string>& PhraseColumnNames() {
  static const std::vector<std::string> names = [] {
    const char* const written[] = {
        "Keyword", "Keywords", "Search term", "Search terms", "Query", "Queries", "Top queries",
        "Phrase", "Key phrase", "Keyphrase",
        // German
        "Suchbegriff", "Suchbegriffe", "Suchanfrage", "Suchanfragen", "Schlüsselwort",
        "Schlüsselwörter", "Häufigste Suchanfragen",
        // French
        "Mot clé", "Mot-clé", "Mots clés", "Mots-clés", "Terme de recherche", "Termes de recherche",
        "Requête", "Requêtes", "Requêtes les plus fréquentes", "Expression",
        // Spanish
        "Palabra clave", "Palabras clave", "Término de búsqueda", "Términos de búsqueda",
        "Consulta", "Consultas", "Consultas principales", "Frase",
        // Russian
        "Ключевое слово", "Ключевые слова", "Поисковый запрос", "Поисковые запросы", "Запрос",
        "Запросы", "Фраза", "Ключевая фраза", "Популярные запросы"};
    std::vector<std::string> folded;
    for (const char* n : written) folded.push_back(Folded(n));
    return folded;
  }();
  return names;
}

// The 1-based column of `cells` named by a known phrase column, 0 if none.
int KnownColumnOf(const std::vector<std::string>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    if (KnownPhraseColumn(cells[c])) return static_cast<int>(c) + 1;
  }
  return 0;
}

// The number `text` when it is one from 1 up (digits only), else 0.
int ColumnNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The 1-based column of `cells` whose folded text is `folded`, 0 if none.
int NamedColumnOf(const std::vector<std::string>& cells, const std::string& folded) {
  for (size_t c = 0; c < cells.size(); ++c) {
    if (Folded(cells[c]) == folded) return static_cast<int>(c) + 1;
  }
  return 0;
}

// ---- Delimited text ----

// The records of delimited text as RFC 4180 reads them: a cell that
// begins with '"' is quoted up to the next '"' not doubled, and may hold
// delimiters and line breaks; bytes after its closing quote up to the
// delimiter still belong to it; a '"' elsewhere is a plain byte. LF or
// CR LF ends a record; blank lines are no records. Lines without a quote
// are cut at their delimiters with memchr; others byte by byte.
class CsvReader {
 public:
  enum Fault { kNone, kOpenQuote, kTooLong };
  using OnRecord = std::function<void(const std::vector<std::string_view>&)>;
  // delimiter 0: every line is one cell.
  CsvReader(char delimiter, OnRecord on_record) : delimiter_(delimiter), on_record_(std::move(on_record)) {}

  // Reads the whole records at the start of *text and erases them; a
  // record cut by the end of the text stays for the next call, with more
  // text appended. Calls on_record for each record. Returns kTooLong for a
  // record over kMaxCell bytes. What on_record throws ends the read
  // (stopped()): Rethrow() throws it on.
  Fault Parse(std::string* text) {
    const size_t used = Records(*text, false);
    if (stopped_) return kNone;
    text->erase(0, used);
    return text->size() > kMaxCell ? kTooLong : kNone;
  }
  // Reads the rest of the text, the last record also without a line end.
  // Returns kOpenQuote when it ends inside a quoted cell.
  Fault Finish(std::string_view text) {
    const size_t used = Records(text, true);
    return used < text.size() && !stopped_ ? kOpenQuote : kNone;
  }
  size_t records() const { return records_; }
  bool stopped() const { return stopped_; }

 private:
  // Takes the whole records of `in`; returns the bytes they span.
  size_t Records(std::string_view in, bool at_end) {
    size_t pos = 0;
    while (pos < in.size() && !stopped_) {
      const char* lf = static_cast<const char*>(std::memchr(in.data() + pos, '\n', in.size() - pos));
      const size_t eol = lf == nullptr ? in.size() : static_cast<size_t>(lf - in.data());
      if (lf == nullptr && !at_end) break;
      std::string_view line = in.substr(pos, eol - pos);
      if (std::memchr(line.data(), '"', line.size()) == nullptr) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) SplitPlain(line);
        pos = eol + (lf != nullptr);
        continue;
      }
      const size_t end = QuotedRecord(in, pos, at_end);
      if (end == std::string_view::npos) break;  // wait for more text
      pos = end;
    }
    return pos;
  }

  void SplitPlain(std::string_view line) {
    cells_.clear();
    if (delimiter_ == 0) {
      cells_.push_back(line);
    } else {
      for (size_t from = 0;;) {
        const char* d = static_cast<const char*>(std::memchr(line.data() + from, delimiter_, line.size() - from));
        if (d == nullptr) {
          cells_.push_back(line.substr(from));
          break;
        }
        const size_t at = static_cast<size_t>(d - line.data());
        cells_.push_back(line.substr(from, at - from));
        from = at + 1;
      }
    }
    Emit();
  }

  // Reads the record at in[pos] byte by byte; returns the position after
  // its line end, or npos when the text ends first (and !at_end, or inside
  // quotes).
  size_t QuotedRecord(std::string_view in, size_t pos, bool at_end) {
    bytes_.clear();
    ends_.clear();
    size_t i = pos;
    for (;;) {  // one cell
      if (i < in.size() && in[i] == '"') {
        ++i;
        for (;;) {
          const char* q = static_cast<const char*>(std::memchr(in.data() + i, '"', in.size() - i));
          if (q == nullptr) return std::string_view::npos;
          const size_t at = static_cast<size_t>(q - in.data());
          bytes_.append(in.substr(i, at - i));
          if (at + 1 < in.size() && in[at + 1] == '"') {
            bytes_.push_back('"');
            i = at + 2;
            continue;
          }
          if (at + 1 == in.size() && !at_end) return std::string_view::npos;  // "" may follow
          i = at + 1;
          break;
        }
      }
      // Up to the delimiter or the line's end.
      size_t j = i;
      while (j < in.size() && in[j] != delimiter_ && in[j] != '\n') ++j;
      if (j == in.size() && !at_end) return std::string_view::npos;
      std::string_view tail = in.substr(i, j - i);
      const bool line_end = j == in.size() || in[j] == '\n';
      if (line_end && !tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
      bytes_.append(tail);
      ends_.push_back(bytes_.size());
      i = j + 1;
      if (line_end) break;
    }
    cells_.clear();
    size_t from = 0;
    for (const size_t end : ends_) {
      cells_.emplace_back(bytes_.data() + from, end - from);
      from = end;
    }
    Emit();
    return std::min(i, in.size());
  }

  void Emit() {
    ++records_;
    try {
      on_record_(cells_);
    } catch (...) {
      failure_ = std::current_exception();
      stopped_ = true;
    }
  }

 public:
  // Throws what on_record threw, if anything.
  void Rethrow() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  char delimiter_;
  OnRecord on_record_;
  std::string bytes_;  // a quoted record's cells
  std::vector<size_t> ends_;
  std::vector<std::string_view> cells_;
  size_t records_ = 0;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

// Ends a read early (a preview that has its rows, a sniff with its sample).
struct EnoughRecords {};

// The delimiter of `head` (whole records; the last may be cut): of ',',
// ';', tab and '|', the one whose most frequent cell count above 1 is met
// by the most records; 0 when none splits them.
char FindDelimiter(std::string_view head) {
  char best = 0;
  size_t best_score = 0;
  for (const char d : {'\t', ';', ',', '|'}) {
    std::vector<size_t> counts;
    CsvReader reader(d, [&](const std::vector<std::string_view>& cells) {
      if (counts.size() < kSniffRecords) counts.push_back(cells.size());
    });
    std::string text(head);
    reader.Parse(&text);
    std::vector<size_t> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    size_t mode = 0, mode_count = 0;
    for (size_t i = 0; i < sorted.size();) {
      size_t j = i;
      while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
      if (sorted[i] > 1 && j - i >= mode_count) {
        mode = sorted[i];
        mode_count = j - i;
      }
      i = j;
    }
    if (mode > 1 && mode_count > best_score) {
      best = d;
      best_score = mode_count;
    }
  }
  return best;
}

// ---- Records into lines ----

// Growing bytes for the records' lines; offsets stay valid as it grows.
class Bytes {
 public:
  size_t size() const { return used_; }
  void Append(const char* p, size_t n) {
    Reserve(n);
    std::memcpy(buf_.get() + used_, p, n);
    used_ += n;
  }
  void Push(char c) {
    Reserve(1);
    buf_.get()[used_++] = c;
  }
  void Truncate(size_t n) { used_ = n; }
  // The bytes, padded with kTextPad zero bytes.
  BigBytes Take() {
    Reserve(kTextPad);
    std::memset(buf_.get() + used_, 0, kTextPad);
    buf_.Resize(used_ + kTextPad);
    used_ = 0;
    return std::move(buf_);
  }

 private:
  void Reserve(size_t n) {
    if (used_ + n + kTextPad <= buf_.size()) return;
    buf_.Resize(std::max({buf_.size() * 2, used_ + n + kTextPad, kBigBlock}));
  }
  BigBytes buf_;
  size_t used_ = 0;
};

// Decides the header and phrase column on the first records, then keeps
// the data records as lines (or, for a preview, the first rows as cells).
class RecordSink {
 public:
  RecordSink(const ImportSettings& settings, ImportReport* report, const std::string& path,
             size_t max_records, ImportPreview* preview, size_t preview_rows)
      : settings_(settings),
        report_(*report),
        path_(path),
        max_records_(max_records),
        preview_(preview),
        preview_rows_(preview_rows) {}

  void Add(const std::vector<std::string_view>& cells) {
    if (preview_ != nullptr && preview_->rows.size() < preview_rows_) {
      preview_->rows.emplace_back(cells.begin(), cells.end());
    }
    if (!decided_) {
      sample_.emplace_back(cells.begin(), cells.end());
      if (sample_.size() == std::max<size_t>(kSniffRecords, std::max(settings_.header_row, 0))) Decide();
      return;
    }
    Take(cells);
    if (preview_ != nullptr && preview_->rows.size() >= preview_rows_) throw EnoughRecords();
  }

  // After the last record.
  void Finish() {
    if (!decided_) Decide();
    if (!full_seen_) {  // no record has the header's cells: none is a footer
      report_.skipped_empty += pending_empty_;
      report_.skipped_total += pending_total_;
      return;
    }
    report_.skipped_footer += pending_empty_ + pending_total_;
    if (footer_from_ != kNone) {
      report_.skipped_footer += report_.records - footer_record_;
      report_.records = footer_record_;
      out_.Truncate(footer_from_);
      starts_.resize(footer_record_);
      lengths_.resize(footer_record_);
      phrase_at_.resize(footer_record_);
      phrase_len_.resize(footer_record_);
    }
  }

  bool too_many() const { return too_many_; }

  ImportedRecords Result() {
    ImportedRecords r;
    const size_t n = starts_.size();
    r.lines.bytes = out_.Take();
    r.lines.lines.resize(n);
    for (size_t k = 0; k < n; ++k) {
      r.lines.lines[k] = std::string_view(r.lines.bytes.get() + starts_[k], lengths_[k]);
    }
    Release(starts_);
    Release(lengths_);
    r.phrase_start = std::move(phrase_at_);
    r.phrase_length = std::move(phrase_len_);
    r.too_many = too_many_;
    return r;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // The header and the phrase column, from the sample; then the sample's
  // records are taken.
  void Decide() {
    decided_ = true;
    const std::string& column = settings_.phrase_column;
    const int number = ColumnNumber(column);
    const std::string folded = column.empty() || number > 0 ? std::string() : Folded(column);
    int header = settings_.header_row;
    if (header > 0 && static_cast<size_t>(header) > sample_.size()) {
      throw Error("The file has " + std::to_string(sample_.size()) + " records; there is no header row " +
                      std::to_string(header),
                  path_);
    }
    if (header < 0) {
      header = 0;
      for (size_t r = 0; r < sample_.size() && header == 0; ++r) {
        const int c = folded.empty() ? KnownColumnOf(sample_[r]) : NamedColumnOf(sample_[r], folded);
        if (c > 0) header = static_cast<int>(r) + 1;
      }
    }
    report_.header_row = header;
    if (header > 0) report_.header = sample_[static_cast<size_t>(header) - 1];
    int phrase = number;
    if (phrase == 0 && !folded.empty()) {
      phrase = header > 0 ? NamedColumnOf(report_.header, folded) : 0;
      if (phrase == 0) {
        throw Error("No column " + QuoteName(column, true) +
                        (header > 0 ? " in the header" : " in the file's first records"),
                    path_);
      }
    }
    if (phrase == 0 && header > 0) phrase = KnownColumnOf(report_.header);
    if (phrase == 0) phrase = 1;
    report_.phrase_column = phrase;
    header_cells_ = report_.header.size();
    std::vector<std::vector<std::string>> sample = std::move(sample_);
    std::vector<std::string_view> views;
    for (size_t r = 0; r < sample.size(); ++r) {
      views.assign(sample[r].begin(), sample[r].end());
      Take(views);
    }
  }

  static bool BlankCell(std::string_view cell) {
    return cell.find_first_not_of(" \t\r\n") == std::string_view::npos;
  }
  static bool TotalRow(std::string_view cell) {
    const size_t at = cell.find_first_not_of(' ');
    if (at == std::string_view::npos || cell.size() - at < 6) return false;
    const char* p = cell.data() + at;
    return (p[0] | 0x20) == 't' && (p[1] | 0x20) == 'o' && (p[2] | 0x20) == 't' && (p[3] | 0x20) == 'a' &&
           (p[4] | 0x20) == 'l' && p[5] == ':';
  }

  void Take(const std::vector<std::string_view>& cells) {
    ++record_;
    if (record_ < static_cast<size_t>(report_.header_row)) {
      ++report_.skipped_preamble;
      return;
    }
    if (record_ == static_cast<size_t>(report_.header_row)) return;
    const size_t col = static_cast<size_t>(report_.phrase_column) - 1;
    const std::string_view phrase = col < cells.size() ? cells[col] : std::string_view();
    // Records after the last one with the header's cells may be a footer:
    // they are told apart at the end.
    const bool short_record = header_cells_ > 0 && cells.size() < header_cells_;
    if (!short_record) {
      report_.skipped_empty += pending_empty_;
      report_.skipped_total += pending_total_;
      pending_empty_ = pending_total_ = 0;
      footer_from_ = kNone;
      full_seen_ = true;
    }
    if (BlankCell(phrase)) {
      ++(short_record ? pending_empty_ : report_.skipped_empty);
      return;
    }
    if (TotalRow(phrase)) {
      ++(short_record ? pending_total_ : report_.skipped_total);
      return;
    }
    if (report_.records == max_records_) {
      too_many_ = true;
      throw EnoughRecords();
    }
    if (short_record && footer_from_ == kNone) {
      footer_from_ = out_.size();
      footer_record_ = report_.records;
    }
    ++report_.records;
    const size_t start = out_.size();
    size_t phrase_at = kNone;
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out_.Push(',');
      const std::string_view cell = cells[c];
      if (!CsvNeedsQuotes(cell)) {
        if (c == col) phrase_at = out_.size() - start;
        out_.Append(cell.data(), cell.size());
        continue;
      }
      out_.Push('"');
      for (size_t from = 0;;) {
        const size_t quote = cell.find('"', from);
        const size_t to = quote == std::string_view::npos ? cell.size() : quote + 1;
        out_.Append(cell.data() + from, to - from);
        if (quote == std::string_view::npos) break;
        out_.Push('"');
        from = to;
      }
      out_.Push('"');
    }
    const size_t length = out_.size() - start;
    out_.Push('\n');
    if (phrase_at == kNone) {
      // The phrase as its own text after the line, line breaks as spaces.
      phrase_at = out_.size() - start;
      for (const char ch : phrase) out_.Push(ch == '\r' || ch == '\n' ? ' ' : ch);
      out_.Push('\n');
    }
    if (phrase_at > UINT32_MAX) throw Error("A record of more than 4 GiB at record " + std::to_string(record_), path_);
    starts_.push_back(start);
    lengths_.push_back(length);
    phrase_at_.push_back(static_cast<uint32_t>(phrase_at));
    phrase_len_.push_back(static_cast<uint32_t>(phrase.size()));
  }

  const ImportSettings& settings_;
  ImportReport& report_;
  const std::string& path_;
  size_t max_records_;
  ImportPreview* preview_;
  size_t preview_rows_;
  bool decided_ = false;
  std::vector<std::vector<std::string>> sample_;
  size_t header_cells_ = 0;
  size_t record_ = 0;
  size_t footer_from_ = kNone;
  size_t footer_record_ = 0;
  size_t pending_empty_ = 0;  // skipped records of the run that may be a footer
  size_t pending_total_ = 0;
  bool full_seen_ = false;
  bool too_many_ = false;
  Bytes out_;
  BigVector<uint64_t> starts_;
  BigVector<uint64_t> lengths_;
  BigVector<uint32_t> phrase_at_;
  BigVector<uint32_t> phrase_len_;
};

void ThrowCsvFault(CsvReader::Fault fault, size_t record, const std::string& path) {
  if (fault == CsvReader::kOpenQuote) {
    throw Error("A quoted cell is not closed at the end of the file (record " + std::to_string(record + 1) + ")",
                path);
  }
  throw Error("A cell of more than 64 MiB at record " + std::to_string(record + 1), path);
}

// Blocks of text from `next` (which appends one to its string and returns
// whether it was the last), made ahead on a thread of its own when asked.
class DecodedBlocks {
 public:
  using Source = std::function<bool(std::string*)>;
  DecodedBlocks(Source next, bool ahead) : next_(std::move(next)) {
    if (ahead) thread_ = std::thread([this] { Produce(); });
  }
  ~DecodedBlocks() { Stop(); }
  DecodedBlocks(const DecodedBlocks&) = delete;
  DecodedBlocks& operator=(const DecodedBlocks&) = delete;

  // Appends the next block to *text; returns whether it was the last.
  // Throws what `next` threw.
  bool Next(std::string* text) {
    if (!thread_.joinable()) return next_(text);
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || failure_; });
    if (queue_.empty()) std::rethrow_exception(failure_);
    std::string block = std::move(queue_.front().first);
    const bool last = queue_.front().second;
    queue_.pop_front();
    space_.notify_one();
    lock.unlock();
    if (text->empty()) text->swap(block);  // block takes the spent buffer
    else text->append(block);
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));  // buffers go round, their pages kept
    return last;
  }

  // Ends the thread (it stops at its next block). Never throws.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    space_.notify_one();
    thread_.join();
  }

 private:
  void Produce() {
    for (bool last = false; !last;) {
      std::string block;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
          block = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      try {
        last = next_(&block);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        ready_.notify_one();
        return;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      space_.wait(lock, [&] { return queue_.size() < 2 || stop_; });
      if (stop_) return;
      queue_.emplace_back(std::move(block), last);
      ready_.notify_one();
    }
  }

  Source next_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<std::pair<std::string, bool>> queue_;
  std::vector<std::string> spare_;  // emptied blocks for the thread to fill again
  std::exception_ptr failure_;
  bool stop_ = false;
};

// Reads the file through `sink`; fills the report's encoding and delimiter.
void ReadInto(const std::string& path, const ImportSettings& settings, ImportReport& report,
              RecordSink& sink) {
  std::unique_ptr<TextReader> reader = path == "-" ? std::make_unique<TextReader>(TextReader::StandardInput())
                                                   : std::make_unique<TextReader>(path);
  const std::unique_ptr<char[]> raw(new char[kBlock]);  // not zeroed: only what is read is touched
  size_t got = 0;
  // The head: enough raw bytes to tell the encoding.
  while (got < 4096) {
    const size_t r = reader->ReadBytes(raw.get() + got, kBlock - got);
    if (r == 0) break;
    got += r;
  }
  const std::string_view head(raw.get(), got);
  if (path != "-" && IsZipStart(head)) {
    reader.reset();
    report.encoding = "xlsx";
    report.delimiter = 0;
    report.numbers = NumberStyle{false, settings.range_high};
    std::vector<std::string_view> views;
    std::exception_ptr failure;  // thrown after the workbook's reader returns
    ReadXlsxSheet(path, settings.sheet, [&](const std::vector<std::string>& cells) {
      if (failure) return;
      try {
        views.assign(cells.begin(), cells.end());
        sink.Add(views);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return;
  }
  report.encoding = settings.encoding.empty() ? FindEncoding(head) : settings.encoding;
  Decoder decoder(report.encoding, path);
  std::string text;
  bool at_end = got == 0;
  size_t raw_used = got;
  // Decode until the head holds enough text to find the delimiter.
  for (;;) {
    if (raw_used > 0 || at_end) decoder.Decode(raw.get(), raw_used, at_end, &text);
    if (at_end || text.size() >= kSniffBytes) break;
    raw_used = reader->ReadBytes(raw.get(), kBlock);
    at_end = raw_used == 0;
  }
  report.delimiter = settings.delimiter != 0 ? settings.delimiter : FindDelimiter(text);
  report.numbers = NumberStyle{report.delimiter == ';', settings.range_high};
  CsvReader csv(report.delimiter, [&](const std::vector<std::string_view>& cells) { sink.Add(cells); });
  // The rest is read and decoded a block at a time, on a thread of its own
  // where there are two cores, while the records are cut.
  DecodedBlocks blocks(
      [&](std::string* out) {
        const size_t n = reader->ReadBytes(raw.get(), kBlock);
        decoder.Decode(raw.get(), n, n == 0, out);
        return n == 0;
      },
      !at_end && UsableCores() > 1);
  for (;;) {
    const CsvReader::Fault fault = at_end ? csv.Finish(text) : csv.Parse(&text);
    csv.Rethrow();
    if (fault != CsvReader::kNone) ThrowCsvFault(fault, csv.records(), path);
    if (at_end || csv.stopped()) break;
    at_end = blocks.Next(&text);
  }
  blocks.Stop();
  report.replaced = decoder.replaced();
}

}  // namespace

std::string ReadFileHead(const std::string& path) {
  TextReader reader(path);
  std::string head(4096, '\0');
  size_t got = 0;
  try {
    for (size_t r; got < head.size() && (r = reader.ReadBytes(head.data() + got, head.size() - got)) > 0;) {
      got += r;
    }
  } catch (const FileError&) {
  }
  head.resize(got);
  return head;
}

bool NeedsImport(std::string_view head) {
  const std::string bom = ByBom(head);
  return (!bom.empty() && bom != "UTF-8") || !Utf16ByNuls(head).empty() || IsZipStart(head);
}

bool KnownPhraseColumn(std::string_view cell) {
  if (cell.size() > 64) return false;
  const std::string folded = Folded(cell);
  const auto& names = PhraseColumnNames();
  return std::find(names.begin(), names.end(), folded) != names.end();
}

int FindColumn(const ImportReport& report, std::string_view name) {
  if (const int n = ColumnNumber(name); n > 0) return n;
  return NamedColumnOf(report.header, Folded(name));
}

ImportedRecords ImportRecords(const std::string& path, const ImportSettings& settings,
                              size_t max_records) {
  ImportReport report;
  report.path = path;
  RecordSink sink(settings, &report, path, max_records, nullptr, 0);
  try {
    ReadInto(path, settings, report, sink);
  } catch (const EnoughRecords&) {
  }
  sink.Finish();
  ImportedRecords records = sink.Result();
  records.report = std::move(report);
  return records;
}

ImportPreview PreviewImport(const std::string& path, const ImportSettings& settings,
                            size_t max_rows) {
  ImportPreview preview;
  preview.report.path = path;
  RecordSink sink(settings, &preview.report, path, SIZE_MAX, &preview, max_rows);
  preview.whole = true;
  try {
    ReadInto(path, settings, preview.report, sink);
  } catch (const EnoughRecords&) {
    preview.whole = false;
  }
  sink.Finish();
  return preview;
}

}  // namespace tv
