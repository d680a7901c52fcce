// Property synthesis: ComposeProperty makes up one plausible property, the index,
// main and comment record of property k of one database, taking every chance
// from the run's RandomSource in a fixed order. Every draw is made where the
// order puts it, also those whose value ends up in no record, so the same seed,
// configuration and answers always give the same files.
#pragma once

#include <cstdint>
#include <string>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/GeneratedPrice.h"
#include "common/PropertyRecords.h"
#include "testdata/RandomSource.h"

namespace qv {

struct ComposedProperty {
  IndexRecord index;
  MainRecord main;
  CommentRecord comment;
};

ComposedProperty ComposeProperty(RandomSource& random, const ConfigRecord& config,
                                 const PriceScales& scales, int k, DatabaseNo db);

// Takes from `random` exactly the draws ComposeProperty takes for a property
// of `db` (the same bounds, in the same order), composing nothing: where the
// sequence stands after a property, found in a fraction of the time, so that
// later properties can be composed before it is.
void SkipProperty(RandomSource& random, const ConfigRecord& config, DatabaseNo db);

// The 8-character date text: "dd/mm/yy" when european, "mm/dd/yy" otherwise; the
// year is given with four digits and written as its last two.
std::string ShortDateText(int day, int month, int year, bool european);

// The generated district names, by district code 1..16 (the code is stored,
// the name goes into the address).
const char* GeneratedDistrictName(int district);

}  // namespace qv
