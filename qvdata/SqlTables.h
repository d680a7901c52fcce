// SqlTables: the tables of an SQL export, the one place that names them and
// their columns' SQL types: `rentals`, `recalls`, `sales` (the property
// columns, integers as INTEGER and every text and date as TEXT), `districts`
// (code, name) and `config` (key, value, section), with an index on district
// and price of each property table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Database.h"
#include "common/PropertyFields.h"

namespace qv {

// "INTEGER" or "TEXT".
std::string_view SqlType(ColumnType type);

// CREATE TABLE statements (each without the closing semicolon).
std::string CreatePropertyTable(DatabaseNo db);
std::string CreatePropertyIndex(DatabaseNo db);
std::string CreateDistrictsTable();
std::string CreateConfigTable();

// INSERT statements with one ? for each column, in the columns' order.
std::string InsertProperty(DatabaseNo db);
std::string InsertDistrict();
std::string InsertConfig();

}  // namespace qv
