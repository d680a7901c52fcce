// Databases for the conversion tests: properties with chosen prices, dates and
// areas whose every other byte, those behind the string lengths included, is
// noise, written to an in-memory directory under the generator's lower-case names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv::test {

struct PropertyValues {
  std::int32_t Price = 0;
  std::uint16_t FloorArea = 0;
  std::string EntryDate;
  std::string AvailableDate;
};

// A record pair holding `v`, every other byte filled from `seed`.
struct RecordPair {
  IndexRecord index;
  MainRecord main;
};
RecordPair NoisyPair(const PropertyValues& v, std::uint32_t seed);

// The two files of a database as bytes.
struct DatabaseBytes {
  std::vector<std::uint8_t> index;
  std::vector<std::uint8_t> main;
  bool operator==(const DatabaseBytes&) const = default;
};
DatabaseBytes Encode(const std::vector<RecordPair>& pairs);

// Puts the index and main file (and an empty comment file) of `db` under the
// names the generator gives them.
void PutDatabase(MemoryFileSystem& fs, DatabaseNo db, const DatabaseBytes& bytes);
// The index and main file of `db` as they are now (empty when missing).
DatabaseBytes GetDatabase(const MemoryFileSystem& fs, DatabaseNo db);

// Record k of a file's bytes, decoded.
IndexRecord IndexAt(const DatabaseBytes& d, std::size_t k);
MainRecord MainAt(const DatabaseBytes& d, std::size_t k);

// Whether a logged operation is the rename of a temporary file over `target`
// ("rename RentIndx.dta.~qv3 RentIndx.dta").
bool IsRenameOver(const FileOperation& op, const std::string& target);

}  // namespace qv::test
