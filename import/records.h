// Keyword tables as their tools export them, read into records the phrase
// store takes: any encoding ICU converts (UTF-8, UTF-16, UTF-32, code
// pages), cells delimited by commas, semicolons, tabs or '|' with RFC 4180
// quoting, title lines above a header, totals and footer rows below the
// data, and .xlsx workbooks.
//
// A file is read in records: a record is one row of cells (a quoted cell
// may span lines; blank lines are no records). The header is the first
// record naming a phrase column (KnownPhraseColumn); the records above it
// are the preamble. Every record after it is data, except those skipped:
// an empty phrase cell, a phrase cell beginning "Total:", and the records
// at the end with fewer cells than the header (a copyright line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/numbers.h"
#include "platform/bigalloc.h"
#include "platform/lines.h"

namespace tv {

// What the user names; the rest is found from the file.
struct ImportSettings {
  std::string encoding = {};  // "": found; else an ICU converter name ("windows-1251")
  char delimiter = 0;         // 0: found; else ',', ';', '\t' or '|'
  int header_row = -1;        // -1: found; 0: no header; N: record N (1-based)
  std::string phrase_column = {};  // "": found; a header text or a 1-based number
  std::string sheet = {};          // .xlsx: "": the first; a name or a 1-based number
  bool range_high = false;    // ranges in numbers give their high end
};

// How a file was read, and what was skipped.
struct ImportReport {
  std::string path;            // the file read, as named
  std::string encoding;        // "UTF-8", "UTF-16LE", "windows-1251", ... or "xlsx"
  char delimiter = 0;          // 0: none (one column per line, or a workbook)
  int header_row = 0;          // 0: no header
  int phrase_column = 1;       // 1-based
  std::vector<std::string> header;  // the header's cells
  NumberStyle numbers;         // how its numbers are written
  size_t records = 0;          // data records kept
  size_t skipped_preamble = 0;
  size_t skipped_empty = 0;    // empty phrase cell
  size_t skipped_total = 0;    // phrase cell beginning "Total:"
  size_t skipped_footer = 0;   // fewer cells than the header, after the data
  size_t replaced = 0;         // malformed input sequences read as U+FFFD
};

// The data records of a file, as the store takes them.
struct ImportedRecords {
  // Record k (0-based) as one CSV line (platform/csvline.h: commas, quotes
  // where needed, UTF-8): lines.lines[k]. Its phrase, with line breaks
  // read as spaces, lies phrase_length[k] bytes from
  // lines.lines[k].data() + phrase_start[k]; it is inside the line, or
  // after the line and before the next one. lines.bytes is padded as
  // TextLines are.
  TextLines lines;
  BigVector<uint32_t> phrase_start;
  BigVector<uint32_t> phrase_length;
  ImportReport report;
  bool too_many = false;  // more than max_records data records (reading stopped)
};

// Returns whether a file beginning with `head` must be imported to be read
// at all: a UTF-16 or UTF-32 byte-order mark, UTF-16 by its NUL bytes, or a
// zip archive (.xlsx). Cost: O(|head|), at most 4 KiB looked at.
bool NeedsImport(std::string_view head);

// Returns the first 4 KiB of the file at `path` (fewer when it is
// shorter), to tell whether it must be imported. Throws FileError when it
// cannot be opened, as TextReader does; a read that fails ends the head
// there (the reading that follows reports it). Cost: one read.
std::string ReadFileHead(const std::string& path);

// Returns whether `cell` names a phrase column ("Keyword", "Search terms",
// "Suchbegriff", "Mot clé", "Palabra clave", "Ключевое слово", ...),
// case and surrounding spaces ignored. Cost: O(|cell|).
bool KnownPhraseColumn(std::string_view cell);

// Returns the 1-based column `name` names under `report`: a header cell
// equal to it (case and surrounding spaces ignored; the first such), or a
// number from 1 up; 0 when none. Cost: O(header bytes).
int FindColumn(const ImportReport& report, std::string_view name);

// Reads the file at `path` ("-": standard input, not a workbook) as
// `settings` say, finding what they leave open. Stops after max_records + 1
// data records (too_many). Throws FileError as TextReader does, and Error
// naming the file for: an unknown encoding, a column or sheet not found, a
// header row past the end, a quote left open at the end, a cell over
// 64 MiB, a damaged workbook. Cost: one pass over the file; memory: the
// records' bytes plus 16 bytes a record, the file being read a block at a
// time.
ImportedRecords ImportRecords(const std::string& path, const ImportSettings& settings,
                              size_t max_records);

// The first records of a file and how it would be read.
struct ImportPreview {
  ImportReport report;  // counts over the records read only
  std::vector<std::vector<std::string>> rows;  // records 1, 2, ... as cells
  bool whole = false;   // the file holds no more records
};

// Reads up to `max_rows` records of the file at `path` as ImportRecords
// would. Throws as ImportRecords. Cost: the bytes of those records.
ImportPreview PreviewImport(const std::string& path, const ImportSettings& settings,
                            size_t max_rows);

}  // namespace tv
