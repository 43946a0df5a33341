// The grouping's tables as one spreadsheet workbook (.xlsx): the same rows
// the CSV writers give (engine/tables.h, engine/primary.h), as typed cells.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"

namespace tv {

// The sheets of a workbook, in this order when asked for.
struct WorkbookSheets {
  bool summary = false;     // "Summary": EmitGroupSummary
  bool table = false;       // "Table": EmitGroupTable
  bool primary = false;     // "Primary": EmitPrimaryTable (columns->primary must be filled)
  bool unassigned = false;  // "Unassigned": EmitUnassigned (header "element")
};

// The rows a sheet holds, its header row included (a spreadsheet's limit);
// a sheet's further rows continue on "NAME (2)", "NAME (3)", ..., each with
// the header again.
constexpr int kSheetRows = 1048576;

// Writes the sheets `sheets` asks for to the workbook file at `path`, whole
// or not at all (NewFile): numbers as numbers, text always as text (a cell
// never becomes a formula), a bold frozen header row with an autofilter on
// each sheet, and column widths that fit the cells (up to a cap). Bytes that
// are not UTF-8, and characters a workbook cannot hold (controls other than
// tab, LF and CR), are written as U+FFFD; numbers keep the 15 significant
// digits a spreadsheet holds. `volumes`, `columns`, `groups` and `figures`
// (null: counted here when the Summary is asked for) are as the CSV writers
// take them; `sheet_rows` (at least 2) is a sheet's rows. Throws FileError as NewFile does, and Error when a
// text cell is longer than a spreadsheet cell holds (32,767 characters,
// naming the sheet and row) or the workbook cannot be written; nothing is
// then made. Cost: the rows' cells, compressed; memory stays constant (rows
// go through a temporary file in the system's temporary folder).
// `check`, when given, is called every kCheckRows rows and may throw to
// stop the writing (the windows' Cancel): nothing is then made either.
void WriteWorkbook(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                   const MetricColumns* columns, const std::vector<int>* groups, const GroupFigures* figures,
                   WorkbookSheets sheets, const std::string& path, int sheet_rows = kSheetRows, const std::function<void()>& check = {});

// How often WriteWorkbook calls its `check`: every this many rows.
constexpr int kCheckRows = 65536;

}  // namespace tv
