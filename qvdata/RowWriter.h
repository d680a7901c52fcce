// RowWriter: one export format. The export hands it the property rows of each
// chosen database in turn (between BeginTable and EndTable), then the
// district names and the configuration, which formats with room for them keep,
// and Finish, after which the output is complete. A failed write throws
// DosError (101 when the disk is full) naming the output.
#pragma once

#include <optional>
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
  virtual void WriteDistricts(const std::optional<DistrictNameList>& /*names*/) {}
  virtual void WriteConfig(const ConfigRecord& /*config*/) {}
  virtual void Finish() = 0;
};

}  // namespace qv
