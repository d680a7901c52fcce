// PropertyReader: the properties of one database, one after another, from its
// three files: index and main record k, and the comment record that the main
// record's CommentRecordNo names. Damage does not stop the reading: a record
// that is not there (a shorter file, a comment link out of range) is missing
// from its property, and the reader says so as a Finding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Database.h"
#include "common/PropertyFields.h"
#include "common/PropertyRecords.h"
#include "qvdata/Finding.h"
#include "qvdata/SourceFiles.h"

namespace qv {

class PropertyReader {
 public:
  PropertyReader(FileSystem& fs, DatabaseNo db);

  DatabaseNo Database() const { return db_; }
  // One property for every index or main record, whichever file has more.
  std::uint64_t PropertyCount() const { return count_; }
  const SourceFile& Index() const { return index_; }
  const SourceFile& Main() const { return main_; }
  const SourceFile& Comment() const { return comment_; }

  // What is wrong with the files as a whole: sizes that are not a multiple of
  // the record size, index and main files of different lengths.
  std::vector<Finding> FileFindings() const;

  // Property k (k < PropertyCount, ascending for speed); `parts` points into
  // the reader until the next call. Appends the damage met to `findings`.
  void Read(std::uint64_t k, PropertyParts& parts, std::vector<Finding>& findings);

  // "rentals record 12"
  std::string Where(std::uint64_t k) const;

  // The stored bytes of the property the last Read gave (null for a record
  // that was not there), valid until the next Read: the mirror's digest of a
  // property is taken over them.
  struct RawRecords {
    const std::uint8_t* Index = nullptr;
    const std::uint8_t* Main = nullptr;
    const std::uint8_t* Comment = nullptr;
  };
  const RawRecords& Raw() const { return raw_; }

 private:
  DatabaseNo db_;
  SourceFile index_, main_, comment_;
  RecordStream indexStream_, mainStream_, commentStream_;
  std::uint64_t count_;
  IndexRecord indexRecord_;
  MainRecord mainRecord_;
  CommentRecord commentRecord_;
  RawRecords raw_;
};

}  // namespace qv
