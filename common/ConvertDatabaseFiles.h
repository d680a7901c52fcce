// ConvertDatabaseFiles: the file step of the conversion of one database. Its
// index and main file are converted record pair by record pair into temporary
// files beside them, which are flushed and then put in their place back to
// back, so that the database is converted as a whole or not at all. A failure
// leaves the originals as they were, removes the temporary files and is
// reported with the original's name. Between the two renames a crash can still
// leave a converted index beside an unconverted main file, and so can a main
// file that fails to take its place when the old index then cannot be put
// back; the journal (common/Journal.h) tells that state apart and finishes it
// at the next start.
//
// Where the files cannot be replaced by a rename (several hard links; a
// directory that cannot take a new file) they are rewritten in place: after
// the copy is durable, or, when no copy can be made, record by record as DOS
// did, which a crash can leave half converted.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/ConvertRules.h"
#include "common/Database.h"
#include "platform/FileSystem.h"

namespace qv {

// The size and a 64-bit checksum (XXH3) of a file's bytes.
struct FileDigest {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileDigest&) const = default;
};

// The digest of `name` as it is now; DosError when it cannot be read.
FileDigest DigestOf(FileSystem& fs, const std::string& name);
// The digest of an open file (opened with records of 1 byte); it stays open.
FileDigest DigestOf(RecordFile& file);
// The digest a file holding exactly `bytes` has.
FileDigest DigestOf(std::span<const std::uint8_t> bytes);

// What the conversion of one database tells as it goes: `started` once its
// index is open, before anything else is read; `record` before each record
// pair, numbered from 0; `replacing` once the converted files are durable
// beside the originals and before the first of them takes its place, with
// their temporary names and digests; `rewriting` with the name of a file
// just before it is rewritten in place from its converted copy (other hard
// links share it). Any may be left empty.
struct ConversionProgress {
  std::function<void()> started;
  std::function<void(std::uint64_t record)> record;
  std::function<void(const std::string& index, const FileDigest& newIndex, const std::string& main,
                     const FileDigest& newMain)>
      replacing;
  std::function<void(const std::string& name)> rewriting;
};

// Converts the index and main file named in `files` by `conversion`. False,
// with nothing touched and nothing told, when the index does not open (a
// database that was never created) and `indexMayBeMissing`; a DosError,
// naming the original file, for every other failure, the main file shorter
// than its index included. When that failure left the database between its
// two renames it is a PartlyReplaced, and the converted main file stays
// under the temporary name `replacing` told.
bool ConvertDatabaseFiles(FileSystem& fs, const DatabaseFiles& files, const RecordConversion& conversion,
                          const ConversionProgress& progress, bool indexMayBeMissing = true);

}  // namespace qv
