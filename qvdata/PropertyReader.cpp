// PropertyReader: the properties of one database, one after another, from its three files.
#include "qvdata/PropertyReader.h"

#include <algorithm>

namespace qv {

namespace {

// 0 is the index file, 1 the main file, and any other number the comment file.
std::string FileNameOf(DatabaseNo db, int which) {
  const DatabaseFiles names = GeneratorFileNames(db);
  return which == 0 ? names.index : which == 1 ? names.main : names.comment;
}

}  // namespace

// The count is the larger of the two, so that records missing from the shorter file are still
// visited: with 10 index and 8 main records it is 10, and Read reports the two main records that
// are not there.
PropertyReader::PropertyReader(FileSystem& fs, DatabaseNo db)
    : db_(db),
      index_(fs, FileNameOf(db, 0), IndexRecord::kSize),
      main_(fs, FileNameOf(db, 1), MainRecord::kSize),
      comment_(fs, FileNameOf(db, 2), CommentRecord::kSize),
      indexStream_(index_),
      mainStream_(main_),
      commentStream_(comment_),
      count_(std::max(index_.RecordCount(), main_.RecordCount())) {}

std::string PropertyReader::Where(std::uint64_t k) const {
  return std::string(DatabaseKey(db_)) + " record " + std::to_string(k);
}

// Checks the files as wholes, without decoding a record. The index file's count is the measure for
// both others: with 10 index, 9 main and 10 comment records, only the main file gets a count
// finding.
std::vector<Finding> PropertyReader::FileFindings() const {
  std::vector<Finding> out;
  const std::string db(DatabaseKey(db_));
  for (const SourceFile* f : {&index_, &main_, &comment_}) {
    if (f->TrailingBytes() != 0)
      out.push_back(Finding{false, db + " " + f->Name(), "size", std::to_string(f->Size()) + " bytes",
                            "a multiple of " + std::to_string(f->RecordSize())});
  }
  if (index_.RecordCount() != main_.RecordCount())
    out.push_back(Finding{false, db + " " + main_.Name(), "record count",
                          std::to_string(main_.RecordCount()),
                          std::to_string(index_.RecordCount()) + " as in " + index_.Name()});
  if (comment_.RecordCount() != index_.RecordCount())
    out.push_back(Finding{false, db + " " + comment_.Name(), "record count",
                          std::to_string(comment_.RecordCount()),
                          std::to_string(index_.RecordCount()) + " as in " + index_.Name()});
  return out;
}

// Appends to `findings` without clearing it. The pointers put into `parts` lead to this reader's
// own records, which the next Read overwrites, so a caller that needs them longer has to copy
// them.
void PropertyReader::Read(std::uint64_t k, PropertyParts& parts, std::vector<Finding>& findings) {
  parts = PropertyParts{};
  raw_ = RawRecords{};
  if (const std::uint8_t* b = indexStream_.Get(k)) {
    raw_.Index = b;
    indexRecord_ = IndexRecord::Decode(std::span<const std::uint8_t>(b, IndexRecord::kSize));
    parts.Index = &indexRecord_;
  } else {
    // A missing index record does not end the read; the main and comment records are still tried.
    findings.push_back(Finding{false, Where(k), "index record", "none",
                               "a record in " + index_.Name() + " for every main record"});
  }
  const std::uint8_t* m = mainStream_.Get(k);
  if (m == nullptr) {
    findings.push_back(Finding{false, Where(k), "main record", "none",
                               "a record in " + main_.Name() + " for every index record"});
    // Without a main record there is no link to follow, so the comment stays null too.
    return;
  }
  raw_.Main = m;
  mainRecord_ = MainRecord::Decode(std::span<const std::uint8_t>(m, MainRecord::kSize));
  parts.Main = &mainRecord_;
  const std::int32_t link = mainRecord_.CommentRecordNo;
  const std::uint64_t comments = comment_.RecordCount();
  // The comment is found through the main record's link, not through k. The sign is tested before
  // the cast, which would turn -1 into a huge record number.
  const std::uint8_t* c = link >= 0 ? commentStream_.Get(static_cast<std::uint64_t>(link)) : nullptr;
  if (c == nullptr) {
    // With 5 comment records the expected range reads "0..4". An empty file has its own wording,
    // because 0 - 1 would wrap around in an unsigned number.
    findings.push_back(Finding{false, Where(k), "comment_record_no", std::to_string(link),
                               comments == 0 ? std::string("a record of ") + comment_.Name() + ", which has none"
                                             : "0.." + std::to_string(comments - 1) + " (a record of " +
                                                   comment_.Name() + ")"});
    return;
  }
  raw_.Comment = c;
  commentRecord_ = CommentRecord::Decode(std::span<const std::uint8_t>(c, CommentRecord::kSize));
  parts.Comment = &commentRecord_;
}

}  // namespace qv
