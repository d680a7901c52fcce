// ImportWorkbook: the rows of an import from an .xlsx workbook (WorkbookReader),
// as qvdata export writes it or a spreadsheet program saves it: the sheet named
// after the database (or the workbook's one sheet), its first row with a value
// the header of column names, as a CSV import takes them, and each row after it
// a row of cells under those names. A cell the header gives no column, an
// error value and a formula whose value was never saved are refused by their
// row; a file that cannot be read as a workbook is refused as a whole.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/Database.h"
#include "qvdata/ImportRows.h"

namespace qv {

// Reads the workbook in `in` (a file: a workbook is read out of order, so a
// pipe is refused), which stays open; `name` names it in the refusals.
std::unique_ptr<RowSource> OpenWorkbookRows(std::FILE* in, const std::string& name, DatabaseNo database);

}  // namespace qv
