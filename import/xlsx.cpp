#include "import/xlsx.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "platform/sharing.h"

namespace tv {
namespace {

// The most rows and columns a sheet may have.
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;
// Bytes uncompressed and handed to the XML parser at a time.
constexpr int kBlock = 1 << 16;
// The most bytes of a name a message shows.
constexpr size_t kShownBytes = 100;
// The most sheet names a message lists.
constexpr size_t kListedSheets = 20;

// A failure about the workbook; the public functions turn it into an Error
// naming the file. Thrown as itself so that what row() throws passes
// untouched.
struct Bad {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw Bad{std::move(message)}; }

// `s` fit for a one-line message: control characters become spaces, and
// past kShownBytes it is cut at a character's start and ends in "...".
std::string Shown(std::string_view s) {
  std::string out;
  for (const char c : s.substr(0, kShownBytes)) {
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  if (s.size() > kShownBytes) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "...";
  }
  return out;
}

std::string Part(const std::string& part) { return "The workbook's part '" + Shown(part) + "'"; }

[[noreturn]] void Damaged(const std::string& part, const std::string& what) {
  Fail(Part(part) + " is damaged: " + what);
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Returns the number that `s` writes in ASCII digits only, if it is from
// 1 to `max`, else 0. Cost: O(|s|).
uint64_t ReadCount(std::string_view s, uint64_t max) {
  if (s.empty() || s.size() > 19) return 0;
  uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n <= max ? n : 0;
}

// The letters of 0-based column `col`: 0 is "A", 26 is "AA".
std::string ColumnName(uint32_t col) {
  std::string name;
  for (uint64_t n = uint64_t{col} + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

// Returns the 0-based column of cell reference `ref` ("B3" is 1), or
// kMaxColumns when it is not letters then digits or names a column past
// the last. Cost: O(|ref|).
uint32_t ReadColumn(std::string_view ref) {
  uint32_t col = 0;
  size_t i = 0;
  for (; i < ref.size(); ++i) {
    const char c = ref[i];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') break;
    col = col * 26 + static_cast<uint32_t>(upper - 'A' + 1);
    if (col > kMaxColumns) return kMaxColumns;
  }
  if (i == 0 || ReadCount(ref.substr(i), kMaxRows) == 0) return kMaxColumns;
  return col - 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns the UTF-16 code unit of escape "_xHHHH_" at s[i], or -1.
int32_t EscapeAt(std::string_view s, size_t i) {
  if (s.size() - i < 7 || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int32_t unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int d = HexDigit(s[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

void AppendUtf8(std::string& out, size_t& w, uint32_t cp) {
  if (cp < 0x80) {
    out[w++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[w++] = static_cast<char>(0xC0 | (cp >> 6));
    out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[w++] = static_cast<char>(0xE0 | (cp >> 12));
    out[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[w++] = static_cast<char>(0xF0 | (cp >> 18));
    out[w++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes, in s[from..], the escapes "_xHHHH_" by which workbooks write
// characters XML cannot hold (a carriage return is "_x000D_", an underscore
// before "x" is "_x005F_"): each becomes the UTF-8 of its code unit, a
// surrogate pair of escapes one character, a lone surrogate U+FFFD. The text
// only shrinks. Cost: O(|s| - from).
void DecodeEscapes(std::string& s, size_t from) {
  const size_t first = s.find("_x", from);
  if (first == std::string::npos) return;
  size_t w = first;
  size_t i = first;
  while (i < s.size()) {
    const int32_t unit = s[i] == '_' ? EscapeAt(s, i) : -1;
    if (unit < 0) {
      s[w++] = s[i++];
      continue;
    }
    i += 7;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      const int32_t low = cp <= 0xDBFF && i < s.size() ? EscapeAt(s, i) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    }
    AppendUtf8(s, w, cp);
  }
  s.resize(w);
}

// The target of a relationship, as a part's name in the archive: relative
// to `folder` ("xl/"), or to the archive's root when it starts with '/';
// "." and ".." steps are resolved, backslashes read as slashes.
std::string Resolve(const std::string& folder, std::string_view target) {
  std::string joined = !target.empty() && (target[0] == '/' || target[0] == '\\')
                           ? std::string(target.substr(1))
                           : folder + std::string(target);
  std::string out;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find_first_of("/\\", start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view step(joined.data() + start, end - start);
    if (step == "..") {
      const size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (!step.empty() && step != ".") {
      if (!out.empty()) out += '/';
      out += step;
    }
    start = end + 1;
  }
  return out;
}

// The folder of part `name`, with its slash ("xl/" for "xl/workbook.xml").
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The part holding the relationships of part `name`.
std::string RelsOf(const std::string& name) {
  const std::string folder = FolderOf(name);
  return folder + "_rels/" + name.substr(folder.size()) + ".rels";
}

// ---- XML ----

// The receiver of one part's XML: element starts and ends by local name
// (any prefix dropped) and the text between them, in order. Its functions
// may throw; the throw ends the parse and leaves Archive::Read.
class XmlReader {
 public:
  virtual ~XmlReader() = default;
  // `attrs` alternates names (with their prefixes) and values, ending in
  // nullptr.
  virtual void Start(const char* name, const char** attrs) = 0;
  virtual void End(const char* name) = 0;
  virtual void Text(const char*, int) {}
};

const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Returns the value of attribute `name` (by local name), or nullptr.
const char* Attribute(const char** attrs, const char* name) {
  for (; attrs[0]; attrs += 2) {
    if (std::strcmp(LocalName(attrs[0]), name) == 0) return attrs[1];
  }
  return nullptr;
}

// What the parser's callbacks share. A throw from the reader cannot cross
// expat's C frames: it is kept and the parse stopped.
struct ParseState {
  XML_Parser parser;
  XmlReader* reader;
  std::exception_ptr failure;
  bool doctype = false;
};

template <typename Fn>
void Guarded(void* data, Fn&& fn) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failure || state->doctype) return;
  try {
    fn(*state->reader);
  } catch (...) {
    state->failure = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  Guarded(data, [&](XmlReader& reader) { reader.Start(LocalName(name), attrs); });
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  Guarded(data, [&](XmlReader& reader) { reader.End(LocalName(name)); });
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  Guarded(data, [&](XmlReader& reader) { reader.Text(s, len); });
}

// A document type could declare entities (a few lines of them expand to
// gigabytes): parts never have one, so any stops the parse.
void Refuse(void* data) {
  auto* state = static_cast<ParseState*>(data);
  state->doctype = true;
  XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Refuse(data);
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
  Refuse(data);
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// ---- The archive ----

class Archive {
 public:
  // Takes `zip`.
  Archive(zip_t* zip, const XlsxLimits& limits) : zip_(zip), limits_(limits) {}
  ~Archive() { zip_discard(zip_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Returns the index of part `name` (its case ignored when no part has it
  // exactly), or -1. Cost: a hash lookup, else a scan of the names.
  int64_t Find(const std::string& name) const {
    const int64_t exact = zip_name_locate(zip_, name.c_str(), 0);
    return exact >= 0 ? exact : zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  }

  // Uncompresses part `index`, named `name`, a block at a time through the
  // XML parser into `reader`. Throws Bad when the part is too big, damaged,
  // not well-formed or has a document type, and whatever `reader` throws.
  void Read(int64_t index, const std::string& name, XmlReader& reader);

 private:
  // Throws Bad when `bytes` uncompressed are too many for the part `name`
  // of `packed` bytes compressed.
  void CheckSize(const std::string& name, uint64_t bytes, uint64_t packed) const;

  zip_t* zip_;
  XlsxLimits limits_;
};

void Archive::CheckSize(const std::string& name, uint64_t bytes, uint64_t packed) const {
  if (bytes > limits_.part_bytes) {
    Fail(Part(name) + " is too big: over " + std::to_string(limits_.part_bytes) +
         " bytes uncompressed");
  }
  if (limits_.ratio > 0 && bytes > limits_.ratio_free &&
      (bytes - limits_.ratio_free) / limits_.ratio > packed) {
    Fail(Part(name) + " expands over " + std::to_string(limits_.ratio) +
         " times its compressed size");
  }
}

void Archive::Read(int64_t index, const std::string& name, XmlReader& reader) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    Damaged(name, zip_strerror(zip_));
  }
  const uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  if (st.valid & ZIP_STAT_SIZE) CheckSize(name, st.size, packed);
  const std::unique_ptr<zip_file_t, ZipFileClose> file(
      zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
  if (!file) Damaged(name, zip_strerror(zip_));

  const std::unique_ptr<XML_ParserStruct, ParserFree> owner(XML_ParserCreate(nullptr));
  if (!owner) throw std::bad_alloc();
  XML_Parser parser = owner.get();
  ParseState state{parser, &reader, nullptr};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  XML_SetEntityDeclHandler(parser, OnEntity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  uint64_t total = 0;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, kBlock);
    if (!buffer) throw std::bad_alloc();
    const zip_int64_t n = zip_fread(file.get(), buffer, kBlock);
    if (n < 0) Damaged(name, zip_file_strerror(file.get()));
    total += static_cast<uint64_t>(n);
    CheckSize(name, total, packed);
    const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(n), n == 0);
    if (state.failure) std::rethrow_exception(state.failure);
    if (state.doctype) Fail(Part(name) + " has a DOCTYPE declaration, which is refused");
    if (status != XML_STATUS_OK) {
      Damaged(name, std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser)));
    }
    if (n == 0) return;
  }
}

// ---- The parts ----

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// The relationships of a .rels part.
class RelsReader : public XmlReader {
 public:
  std::vector<Relationship> rels;

  void Start(const char* name, const char** attrs) override {
    if (std::strcmp(name, "Relationship") != 0) return;
    Relationship rel;
    if (const char* id = Attribute(attrs, "Id")) rel.id = id;
    if (const char* type = Attribute(attrs, "Type")) rel.type = type;
    if (const char* target = Attribute(attrs, "Target")) rel.target = target;
    const char* mode = Attribute(attrs, "TargetMode");
    rel.external = mode && std::strcmp(mode, "External") == 0;
    rels.push_back(std::move(rel));
  }
  void End(const char*) override {}
};

// Returns the relationships in part `name`; sets *found to whether the part
// exists (none when it does not).
std::vector<Relationship> ReadRels(Archive& book, const std::string& name, bool* found) {
  const int64_t index = book.Find(name);
  *found = index >= 0;
  if (index < 0) return {};
  RelsReader reader;
  book.Read(index, name, reader);
  return std::move(reader.rels);
}

// Returns the target (resolved from `folder`) of the first internal
// relationship whose type ends in `type`, or "".
std::string TargetOfType(const std::vector<Relationship>& rels, std::string_view type,
                         const std::string& folder) {
  for (const Relationship& rel : rels) {
    if (!rel.external && EndsWith(rel.type, type)) return Resolve(folder, rel.target);
  }
  return "";
}

struct SheetEntry {
  std::string name;
  std::string rel_id;
};

// The root element of the workbook part and the sheets in its <sheets>.
class WorkbookReader : public XmlReader {
 public:
  std::string root;
  std::vector<SheetEntry> sheets;

  void Start(const char* name, const char** attrs) override {
    if (root.empty()) root = name;
    if (std::strcmp(name, "sheets") == 0) in_sheets_ = true;
    if (!in_sheets_ || std::strcmp(name, "sheet") != 0) return;
    SheetEntry sheet;
    if (const char* n = Attribute(attrs, "name")) sheet.name = n;
    if (const char* id = Attribute(attrs, "id")) sheet.rel_id = id;
    sheets.push_back(std::move(sheet));
  }
  void End(const char* name) override {
    if (std::strcmp(name, "sheets") == 0) in_sheets_ = false;
  }

 private:
  bool in_sheets_ = false;
};

// The shared strings, one after another in one buffer.
struct SharedStrings {
  bool present = false;
  std::string text;
  std::vector<size_t> ends;  // ends[i]: where string i ends in `text`

  std::string_view At(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// Reads <si> items: the text of their <t> elements, outside <rPh>.
class SharedStringsReader : public XmlReader {
 public:
  explicit SharedStringsReader(SharedStrings& strings) : strings_(strings) {}

  void Start(const char* name, const char**) override {
    if (std::strcmp(name, "si") == 0) {
      in_item_ = true;
      start_ = strings_.text.size();
    } else if (in_item_ && std::strcmp(name, "rPh") == 0) {
      ++phonetic_;
    } else if (in_item_ && phonetic_ == 0 && std::strcmp(name, "t") == 0) {
      in_text_ = true;
    }
  }
  void End(const char* name) override {
    if (std::strcmp(name, "t") == 0) {
      in_text_ = false;
    } else if (std::strcmp(name, "rPh") == 0) {
      if (phonetic_ > 0) --phonetic_;
    } else if (std::strcmp(name, "si") == 0 && in_item_) {
      DecodeEscapes(strings_.text, start_);
      strings_.ends.push_back(strings_.text.size());
      in_item_ = false;
      phonetic_ = 0;
    }
  }
  void Text(const char* s, int len) override {
    if (in_text_) strings_.text.append(s, static_cast<size_t>(len));
  }

 private:
  SharedStrings& strings_;
  bool in_item_ = false;
  bool in_text_ = false;
  int phonetic_ = 0;
  size_t start_ = 0;
};

// Reads <sheetData>: rows of cells, given to the row callback as each ends.
class SheetReader : public XmlReader {
 public:
  SheetReader(const std::string& part, const SharedStrings& strings, const XlsxRowFn& row)
      : part_(part), strings_(strings), row_(row) {}

  void Start(const char* name, const char** attrs) override {
    if (!in_data_) {
      in_data_ = std::strcmp(name, "sheetData") == 0;
    } else if (!in_row_) {
      if (std::strcmp(name, "row") == 0) BeginRow(Attribute(attrs, "r"));
    } else if (!in_cell_) {
      if (std::strcmp(name, "c") == 0) BeginCell(Attribute(attrs, "r"), Attribute(attrs, "t"));
    } else if (std::strcmp(name, "v") == 0) {
      in_value_ = true;
    } else if (std::strcmp(name, "is") == 0) {
      in_inline_ = true;
    } else if (in_inline_ && std::strcmp(name, "rPh") == 0) {
      ++phonetic_;
    } else if (in_inline_ && phonetic_ == 0 && std::strcmp(name, "t") == 0) {
      in_text_ = true;
    }
  }

  void End(const char* name) override {
    if (in_cell_) {
      if (std::strcmp(name, "c") == 0) {
        EndCell();
      } else if (std::strcmp(name, "v") == 0) {
        in_value_ = false;
      } else if (std::strcmp(name, "is") == 0) {
        in_inline_ = false;
      } else if (std::strcmp(name, "rPh") == 0) {
        if (phonetic_ > 0) --phonetic_;
      } else if (std::strcmp(name, "t") == 0) {
        in_text_ = false;
      }
    } else if (in_row_) {
      if (std::strcmp(name, "row") == 0) EndRow();
    } else if (in_data_ && std::strcmp(name, "sheetData") == 0) {
      in_data_ = false;
    }
  }

  void Text(const char* s, int len) override {
    if (in_value_) {
      value_.append(s, static_cast<size_t>(len));
    } else if (in_text_) {
      inline_.append(s, static_cast<size_t>(len));
    }
  }

 private:
  enum class Type { kValue, kShared, kInline, kBool };

  void BeginRow(const char* ref) {
    uint64_t number = next_row_;
    if (ref) {
      number = ReadCount(ref, kMaxRows);
      if (number == 0) Damaged(part_, "row number '" + Shown(ref) + "' is not valid");
      if (number < next_row_) {
        Damaged(part_, "row " + std::to_string(number) + " comes after row " +
                           std::to_string(next_row_ - 1));
      }
    } else if (number > kMaxRows) {
      Damaged(part_, "it has more than " + std::to_string(kMaxRows) + " rows");
    }
    static const std::vector<std::string> kEmpty;
    for (; next_row_ < number; ++next_row_) row_(kEmpty);
    cells_.clear();
    next_col_ = 0;
    in_row_ = true;
  }

  void EndRow() {
    while (!cells_.empty() && cells_.back().empty()) cells_.pop_back();
    in_row_ = false;
    ++next_row_;
    row_(cells_);
  }

  void BeginCell(const char* ref, const char* type) {
    col_ = ref ? ReadColumn(ref) : next_col_;
    if (col_ >= kMaxColumns) {
      Damaged(part_, ref ? "cell reference '" + Shown(ref) + "' is not valid"
                         : "row " + std::to_string(next_row_) + " has more than " +
                               std::to_string(kMaxColumns) + " cells");
    }
    type_ = Type::kValue;
    if (type && std::strcmp(type, "s") == 0) type_ = Type::kShared;
    if (type && std::strcmp(type, "inlineStr") == 0) type_ = Type::kInline;
    if (type && std::strcmp(type, "b") == 0) type_ = Type::kBool;
    value_.clear();
    inline_.clear();
    in_cell_ = true;
  }

  void EndCell() {
    in_cell_ = in_value_ = in_inline_ = in_text_ = false;
    phonetic_ = 0;
    next_col_ = col_ + 1;
    std::string_view text = value_;
    switch (type_) {
      case Type::kValue:
        break;
      case Type::kShared:
        if (!value_.empty()) text = Shared();
        break;
      case Type::kInline:
        DecodeEscapes(inline_, 0);
        if (!inline_.empty()) text = inline_;
        break;
      case Type::kBool:
        if (value_ == "1") text = "TRUE";
        if (value_ == "0") text = "FALSE";
        break;
    }
    if (text.empty()) {
      if (col_ < cells_.size()) cells_[col_].clear();
      return;
    }
    if (col_ >= cells_.size()) cells_.resize(col_ + 1);
    cells_[col_].assign(text);
  }

  // The shared string that value_ numbers.
  std::string_view Shared() const {
    const size_t begin = value_.find_first_not_of(" \t\r\n");
    const size_t end = value_.find_last_not_of(" \t\r\n");
    const std::string_view digits = begin == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(value_).substr(begin, end + 1 - begin);
    const std::string cell = ColumnName(col_) + std::to_string(next_row_);
    const uint64_t index = digits == "0" ? 0 : ReadCount(digits, UINT64_MAX / 10);
    if (index == 0 && digits != "0") {
      Damaged(part_, "cell " + cell + " has '" + Shown(value_) + "' for a shared string's number");
    }
    if (!strings_.present) {
      Fail("Cell " + cell + " refers to a shared string, but the workbook has none");
    }
    if (index >= strings_.ends.size()) {
      Fail("Cell " + cell + " refers to shared string " + std::to_string(index) +
           ", but the workbook has " + std::to_string(strings_.ends.size()));
    }
    return strings_.At(index);
  }

  const std::string& part_;
  const SharedStrings& strings_;
  const XlsxRowFn& row_;
  std::vector<std::string> cells_;
  uint64_t next_row_ = 1;  // the number of the row the next call gives
  uint32_t next_col_ = 0;
  uint32_t col_ = 0;
  Type type_ = Type::kValue;
  std::string value_;
  std::string inline_;
  bool in_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  bool in_text_ = false;
  int phonetic_ = 0;
};

// ---- The workbook ----

// Returns the entry of `sheet` (see ReadXlsxSheet) in `sheets`, which is not
// empty. Throws Bad when there is none.
const SheetEntry& ChooseSheet(const std::vector<SheetEntry>& sheets, const std::string& sheet) {
  if (sheet.empty()) return sheets[0];
  for (const SheetEntry& entry : sheets) {
    if (entry.name == sheet) return entry;
  }
  const uint64_t number = ReadCount(sheet, sheets.size());
  if (number > 0) return sheets[number - 1];
  std::string names;
  for (size_t i = 0; i < sheets.size() && i < kListedSheets; ++i) {
    names += (i ? ", " : "") + Shown(sheets[i].name);
  }
  if (sheets.size() > kListedSheets) names += ", ...";
  Fail("No sheet '" + Shown(sheet) + "' in the workbook; its sheets: " + names);
}

// Reads the workbook part of `book`: sets *main to its name and returns
// its sheets (never none). Throws Bad.
std::vector<SheetEntry> ReadSheets(Archive& book, std::string* main) {
  bool found = false;
  *main = TargetOfType(ReadRels(book, "_rels/.rels", &found), "/officeDocument", "");
  if (main->empty()) *main = "xl/workbook.xml";
  const int64_t main_index = book.Find(*main);
  if (main_index < 0) Fail("Not an .xlsx workbook: it has no part '" + Shown(*main) + "'");
  WorkbookReader workbook;
  book.Read(main_index, *main, workbook);
  if (workbook.root != "workbook") {
    Fail("Not an .xlsx workbook: its main part '" + Shown(*main) + "' is not a workbook");
  }
  if (workbook.sheets.empty()) Fail("The workbook has no sheets");
  return std::move(workbook.sheets);
}

void ReadBook(Archive& book, const std::string& sheet, const XlsxRowFn& row) {
  bool found = false;
  std::string main;
  const std::vector<SheetEntry> sheets = ReadSheets(book, &main);
  const SheetEntry& chosen = ChooseSheet(sheets, sheet);

  const std::string folder = FolderOf(main);
  const std::string rels_name = RelsOf(main);
  const std::vector<Relationship> rels = ReadRels(book, rels_name, &found);
  if (!found) Fail(Part(rels_name) + " is missing");
  std::string part;
  for (const Relationship& rel : rels) {
    if (rel.id == chosen.rel_id && !rel.external) {
      part = Resolve(folder, rel.target);
      break;
    }
  }
  if (part.empty()) {
    Fail("The workbook's part for sheet '" + Shown(chosen.name) +
         "' is missing (no relationship '" + Shown(chosen.rel_id) + "')");
  }
  const int64_t part_index = book.Find(part);
  if (part_index < 0) Fail(Part(part) + " is missing");

  SharedStrings strings;
  std::string strings_name = TargetOfType(rels, "/sharedStrings", folder);
  if (strings_name.empty()) strings_name = folder + "sharedStrings.xml";
  const int64_t strings_index = book.Find(strings_name);
  if (strings_index >= 0) {
    SharedStringsReader reader(strings);
    book.Read(strings_index, strings_name, reader);
    strings.present = true;
  }

  SheetReader reader(part, strings, row);
  book.Read(part_index, part, reader);
}

// Opens the workbook file at `path` as an archive, holding the file's share
// for reading (platform/sharing.h) until the archive is discarded. Throws
// FileError when it cannot be read or shared, Bad when it is no zip archive.
zip_t* OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) ThrowErrno(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(kAccessDenied, path);
  }
  try {
    TakeShare(fd, false, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  char head[4];
  ssize_t n;
  while ((n = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  if (!IsZipStart(std::string_view(head, static_cast<size_t>(n)))) {
    ::close(fd);
    Fail("Not an .xlsx workbook");
  }
  int err = 0;
  zip_t* zip = zip_fdopen(fd, ZIP_RDONLY, &err);
  if (!zip) {
    ::close(fd);
    Fail("The workbook is damaged or cut short: its zip directory cannot be read");
  }
  return zip;
}

// Opens the workbook in `bytes` as an archive. Throws Bad when it is no zip
// archive.
zip_t* OpenBytes(std::string_view bytes) {
  if (!IsZipStart(bytes)) Fail("Not an .xlsx workbook");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw std::bad_alloc();
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    Fail("The workbook is damaged or cut short: its zip directory cannot be read");
  }
  return zip;
}

// Opens the archive with open() and calls read(archive); turns Bad and
// running out of memory into Error naming `path`.
template <typename Open, typename Read>
void Run(const std::string& path, Open&& open, const XlsxLimits& limits, Read&& read) {
  try {
    Archive book(open(), limits);
    read(book);
  } catch (const Bad& bad) {
    throw Error(bad.message, path);
  } catch (const std::bad_alloc&) {
    throw Error("Out of memory", path);
  }
}

}  // namespace

bool IsZipStart(std::string_view head) {
  return head.substr(0, 4) == std::string_view("PK\3\4", 4);
}

void ReadXlsxSheet(const std::string& path, const std::string& sheet,
                   const std::function<void(const std::vector<std::string>&)>& row) {
  ReadXlsxSheet(path, sheet, row, XlsxLimits());
}

void ReadXlsxSheet(const std::string& path, const std::string& sheet, const XlsxRowFn& row,
                   const XlsxLimits& limits) {
  Run(path, [&] { return OpenFile(path); }, limits, [&](Archive& book) { ReadBook(book, sheet, row); });
}

std::vector<std::string> XlsxSheetNames(const std::string& path) {
  std::vector<std::string> names;
  Run(path, [&] { return OpenFile(path); }, XlsxLimits(), [&](Archive& book) {
    std::string main;
    for (const SheetEntry& entry : ReadSheets(book, &main)) names.push_back(entry.name);
  });
  return names;
}

void ReadXlsxSheetFromBytes(std::string_view bytes, const std::string& path,
                            const std::string& sheet, const XlsxRowFn& row,
                            const XlsxLimits& limits) {
  Run(path, [&] { return OpenBytes(bytes); }, limits, [&](Archive& book) { ReadBook(book, sheet, row); });
}

}  // namespace tv
