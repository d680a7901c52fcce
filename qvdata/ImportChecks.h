// ImportChecks: one row of an import, as the export writes it, made into the
// three records of one property, with every value checked against what the
// files can hold and what the main program relies on. Each column's rule is
// part of its entry in the column table (common/PropertyColumns.cpp): its
// kind, range or letters, and the value an empty or absent cell stands for.
// What one column's rule cannot say is done here:
//   - the record numbers and the links between the three records come from the
//     row's place (property k), whatever the row says;
//   - area_code and price_code are kept when they follow a rule the files
//     already follow for the row's floor area and price, else recomputed;
//   - a detail character is blank when its flag is N;
//   - a date is the stored text in the configured order or the ISO form in
//     its `_iso` column (both given, they must name the same day);
//   - a district is a code 1..28 or a name of District.DTA, in either column.
// Values outside the configuration's data checks are warnings, not refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyFields.h"
#include "common/PropertyRecords.h"
#include "qvdata/Finding.h"

namespace qv {

// One row of the input: the line it begins on and its cells, by the position
// of their column in PropertyColumns(); an empty or absent cell is nothing.
// The cells are views of the text the row source holds, valid until it reads
// the next row.
struct ImportRow {
  std::uint64_t Line = 0;
  std::vector<std::optional<std::string_view>> Cells;
  // When not empty, bytes every cell lies within (a CSV row's), which a
  // copy of the row can take at once.
  std::string_view Span;
  bool SheetRow = false;  // Line is a workbook sheet's row number, named "row N"
};

struct ImportContext {
  DatabaseNo Database = DatabaseNo::Rentals;
  ConfigRecord Config;
  std::optional<DistrictNameList> Districts;  // nothing without District.DTA
};

struct ImportedProperty {
  IndexRecord Index;
  MainRecord Main;
  CommentRecord Comment;
};

enum class RowOutcome { Built, OtherDatabase, Refused };

// Makes property k from `row`. A row whose `database` names another database
// is left out (an export of all three in one stream imports one at a time).
// Refusals and warnings are appended, each naming "line N", the column, the
// value found and what is allowed.
RowOutcome BuildProperty(const ImportRow& row, std::int16_t k, const ImportContext& context,
                         ImportedProperty& out, std::vector<Finding>& refusals, std::vector<Finding>& warnings);

// Whether `row` names another database than `db` in its `database` cell
// (BuildProperty leaves such a row out).
bool OfAnotherDatabase(const ImportRow& row, DatabaseNo db);

// "line 12"
std::string LineName(std::uint64_t line);
// "row 12" of a sheet.
std::string RowName(std::uint64_t row);
// Where a row is: its line, or its row of a sheet.
std::string PlaceOf(const ImportRow& row);

}  // namespace qv
