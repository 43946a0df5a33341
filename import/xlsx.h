// Reading one worksheet of an .xlsx workbook as rows of UTF-8 cells.
//
// A workbook is a zip archive of XML parts. The reader finds the workbook
// part (through _rels/.rels, else xl/workbook.xml), the sheet's part through
// the workbook's relationships, loads the shared strings whole, then streams
// the sheet's part in blocks, so memory holds the shared strings and one row.
// Workbooks come from anywhere: no part may declare a document type (so no
// entity is ever expanded), every part's uncompressed size is bounded, and
// every damage ends in an Error, never in a read out of bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Returns whether `head`, the first bytes of a file, begins a zip archive
// (an .xlsx workbook is one). Cost: O(1).
bool IsZipStart(std::string_view head);

// Bounds on what a workbook's parts may hold, checked before and while each
// part is uncompressed.
struct XlsxLimits {
  // The most bytes any one part may hold uncompressed.
  uint64_t part_bytes = uint64_t{2} << 30;
  // The most times its compressed size a part may grow, past its first
  // ratio_free bytes. Deflate cannot pass 1032 times; the bound stops the
  // stronger methods a zip may name.
  uint64_t ratio = 1100;
  uint64_t ratio_free = uint64_t{1} << 20;
};

// The row callback: cells[c] is the text of column c + 1 as UTF-8; the
// vector holds no trailing empty cell (an empty row is an empty vector). The
// cells are valid during the call only.
using XlsxRowFn = std::function<void(const std::vector<std::string>& cells)>;

// Reads worksheet `sheet` of the .xlsx workbook at `path` and calls
// row(cells) for each of its rows, from row 1 to its last row, with an empty
// vector for each row the sheet leaves out, so the k-th call is row k.
// `sheet` is empty (the first sheet in the workbook's order), a sheet's name,
// or its 1-based number in digits (a name that is all digits wins).
// A cell holds its text: a shared or inline string (the runs of rich text
// joined, phonetic runs left out, _xHHHH_ escapes decoded), a formula's
// string result, "TRUE" or "FALSE", an error such as "#N/A", or a number or
// date as the workbook stores it ("12100", "0.45", "1E-3").
// Holds the file's share for reading (platform/sharing.h) while it reads.
// Throws FileError when the file cannot be opened or shared, whatever row()
// throws, and else Error naming `path`, with one of these messages:
//   "Not an .xlsx workbook" (not a zip archive)
//   "Not an .xlsx workbook: it has no part 'xl/workbook.xml'"
//   "Not an .xlsx workbook: its main part 'P' is not a workbook"
//   "The workbook is damaged or cut short: its zip directory cannot be read"
//   "The workbook has no sheets"
//   "No sheet 'X' in the workbook; its sheets: A, B"
//   "The workbook's part 'P' is missing"
//   "The workbook's part for sheet 'X' is missing (no relationship 'rId9')"
//   "The workbook's part 'P' is damaged: <what: a zip or an XML error with
//    its line, a bad cell reference, rows out of order, ...>"
//   "The workbook's part 'P' has a DOCTYPE declaration, which is refused"
//   "The workbook's part 'P' is too big: over N bytes uncompressed"
//   "The workbook's part 'P' expands over R times its compressed size"
//   "Cell B2 refers to shared string 7, but the workbook has 5"
//   "Cell B2 refers to a shared string, but the workbook has none"
//   "Out of memory"
// Rows are checked as they are read: rows before a damage have been given.
// Cost: one pass over the shared strings and the sheet's parts; memory: the
// shared strings plus one row.
// Returns the names of the sheets of the .xlsx workbook at `path`, in the
// workbook's order (never none). Throws as ReadXlsxSheet. Cost: a read of
// the workbook's directory and its workbook part.
std::vector<std::string> XlsxSheetNames(const std::string& path);

void ReadXlsxSheet(const std::string& path, const std::string& sheet,
                   const std::function<void(const std::vector<std::string>& cells)>& row);

// The same, under `limits`.
void ReadXlsxSheet(const std::string& path, const std::string& sheet, const XlsxRowFn& row,
                   const XlsxLimits& limits);

// The same for a workbook held in `bytes` (which must outlive the call);
// errors name `path`, which is only a name.
void ReadXlsxSheetFromBytes(std::string_view bytes, const std::string& path,
                            const std::string& sheet, const XlsxRowFn& row,
                            const XlsxLimits& limits = {});

}  // namespace tv
