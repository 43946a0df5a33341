// Reading one worksheet of an .xlsx workbook as rows of UTF-8 cells.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Returns whether `head`, the first bytes of a file, begins a zip archive
// (an .xlsx workbook is one). Cost: O(1).
bool IsZipStart(std::string_view head);

// Reads worksheet `sheet` of the .xlsx workbook at `path` and calls
// row(cells) for each of its rows, from row 1 to its last row. `sheet` is
// empty (the first sheet in the workbook's order), a sheet's name, or its
// 1-based number in digits. cells[c] is the text of column c + 1 as UTF-8.
// Throws Error naming the file (see xlsx.cpp).
void ReadXlsxSheet(const std::string& path, const std::string& sheet,
                   const std::function<void(const std::vector<std::string>& cells)>& row);

}  // namespace tv
