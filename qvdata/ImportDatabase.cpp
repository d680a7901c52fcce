#include "qvdata/ImportDatabase.h"

#include <algorithm>

#include "platform/DosError.h"

namespace qv {

namespace {

// Records written per request.
constexpr std::size_t kChunkRecords = 1024;

DatabaseFiles TemporaryNames(const DatabaseFiles& names) {
  return {TemporaryNameFor(names.main), TemporaryNameFor(names.index), TemporaryNameFor(names.comment)};
}

// Opening an existing file for writing fails (5) when it could not be
// replaced either; a missing file is no obstacle.
void CheckReplaceable(FileSystem& fs, const std::string& name, std::size_t recordSize) {
  try {
    fs.Open(name, recordSize)->Close();
  } catch (const DosError& e) {
    if (e.Code() != kFileNotFound) throw;
  }
}

}  // namespace

std::uint64_t StoredProperties(FileSystem& fs, const DatabaseFiles& names) {
  std::uint64_t most = 0;
  const std::pair<const std::string*, std::size_t> files[] = {
      {&names.index, IndexRecord::kSize}, {&names.main, MainRecord::kSize}, {&names.comment, CommentRecord::kSize}};
  for (const auto& [name, size] : files) {
    try {
      auto file = fs.Open(*name, size);
      most = std::max(most, file->RecordCount());
      file->Close();
    } catch (const DosError& e) {
      if (e.Code() != kFileNotFound) throw;
    }
  }
  return most;
}

void ReplaceDatabaseFiles(FileSystem& fs, const DatabaseFiles& names, const DatabaseFiles& temporary) {
  CheckReplaceable(fs, names.index, IndexRecord::kSize);
  CheckReplaceable(fs, names.main, MainRecord::kSize);
  CheckReplaceable(fs, names.comment, CommentRecord::kSize);
  fs.RenameBoth(temporary.index, names.index, temporary.main, names.main);
  fs.Rename(temporary.comment, names.comment);
}

ImportedDatabase::ImportedDatabase(FileSystem& fs, DatabaseFiles names)
    : fs_(fs), names_(std::move(names)), temporary_(TemporaryNames(names_)) {
  try {
    index_ = fs_.Create(temporary_.index, IndexRecord::kSize);
    main_ = fs_.Create(temporary_.main, MainRecord::kSize);
    comment_ = fs_.Create(temporary_.comment, CommentRecord::kSize);
  } catch (const DosError& e) {
    Abandon();
    Rethrow(e);
  }
  indexBuffer_.reserve(kChunkRecords * IndexRecord::kSize);
  mainBuffer_.reserve(kChunkRecords * MainRecord::kSize);
  commentBuffer_.reserve(kChunkRecords * CommentRecord::kSize);
}

ImportedDatabase::~ImportedDatabase() {
  if (!committed_) Abandon();
}

void ImportedDatabase::Add(const IndexRecord& index, const MainRecord& main, const CommentRecord& comment) {
  const auto i = index.Encode();
  const auto m = main.Encode();
  const auto c = comment.Encode();
  indexBuffer_.insert(indexBuffer_.end(), i.begin(), i.end());
  mainBuffer_.insert(mainBuffer_.end(), m.begin(), m.end());
  commentBuffer_.insert(commentBuffer_.end(), c.begin(), c.end());
  ++count_;
  if (count_ - written_ == kChunkRecords) WriteBuffered();
}

void ImportedDatabase::WriteBuffered() {
  try {
    if (count_ > written_) {
      index_->WriteRecords(written_, indexBuffer_);
      main_->WriteRecords(written_, mainBuffer_);
      comment_->WriteRecords(written_, commentBuffer_);
    }
  } catch (const DosError& e) {
    Rethrow(e);
  }
  written_ = count_;
  indexBuffer_.clear();
  mainBuffer_.clear();
  commentBuffer_.clear();
}

void ImportedDatabase::Commit() {
  WriteBuffered();
  try {
    for (auto* file : {&index_, &main_, &comment_}) {
      (*file)->Flush();
      (*file)->Close();
    }
    ReplaceDatabaseFiles(fs_, names_, temporary_);
  } catch (const DosError& e) {
    Rethrow(e);
  }
  committed_ = true;
}

void ImportedDatabase::Abandon() noexcept {
  for (auto* file : {&index_, &main_, &comment_}) {
    try {
      if (*file) (*file)->Close();
    } catch (const DosError&) {
    }
    file->reset();
  }
  for (const std::string* name : {&temporary_.index, &temporary_.main, &temporary_.comment}) {
    try {
      fs_.Remove(*name);
    } catch (const DosError&) {
    }
  }
}

void ImportedDatabase::Rethrow(const DosError& e) const {
  const std::string& file = e.File() == temporary_.index   ? names_.index
                            : e.File() == temporary_.main    ? names_.main
                            : e.File() == temporary_.comment ? names_.comment
                                                             : e.File();
  throw DosError(e.Code(), file);
}

}  // namespace qv
