// RowWriter: one export format. The export hands it the property rows of each
// chosen database in turn (between BeginTable and EndTable), then the
// district names and the configuration, which formats with room for them keep,
// and Finish, after which the output is complete. A failed write throws
// DosError (101 when the disk is full) naming the output.
//
// A writer whose rows are texts of their own, each made from its row alone,
// says so with ComposesText: the export then has the rows composed on other
// threads (TextRoom, ComposeText, which touch nothing but their arguments and
// what the writer fixed when it was made) and hands them over in order,
// several rows at once, through WriteText instead of WriteRow.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyFields.h"

namespace qv {

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void BeginTable(DatabaseNo db) = 0;
  // `row` holds a value for every column of PropertyColumns(), in their order.
  virtual void WriteRow(const std::vector<FieldValue>& row) = 0;
  virtual void EndTable() = 0;
  virtual bool ComposesText() const { return false; }
  // The most characters ComposeText writes for `row`.
  virtual std::size_t TextRoom(const std::vector<FieldValue>& /*row*/) const { return 0; }
  // Writes the text of `row` at `at`, which has TextRoom(row) characters; where it ends.
  virtual char* ComposeText(const std::vector<FieldValue>& /*row*/, char* at) const { return at; }
  // Rows composed by ComposeText, one after another, as WriteRow would have written them.
  virtual void WriteText(std::string_view /*rows*/) {}
  virtual void WriteDistricts(const std::optional<DistrictNameList>& /*names*/) {}
  virtual void WriteConfig(const ConfigRecord& /*config*/) {}
  virtual void Finish() = 0;
};

}  // namespace qv
