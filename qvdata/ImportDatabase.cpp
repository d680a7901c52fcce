// ImportDatabase: an imported database's three files, written beside the originals and put in their places.
#include "qvdata/ImportDatabase.h"

#include <algorithm>
#include <string>

#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/SignalDeferral.h"

namespace qv {

namespace {

// Records written per request.
constexpr std::size_t kChunkRecords = 1024;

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

ImportedDatabase::ImportedDatabase(FileSystem& fs, const ConfigRecord& config, DatabaseNo db, DatabaseFiles names)
    : fs_(fs), config_(config), db_(db), names_(std::move(names)) {
  // A file that could never be replaced is found out before any row is read.
  // A directory that cannot take a new file (no write permission bit, for the
  // superuser too) cannot take the new files of an import either.
  for (const std::string* name : {&names_.main, &names_.index, &names_.comment}) {
    fs_.CheckReplaceable(*name);
    if (fs_.HowToReplace(*name) == ReplaceWay::kRewrite)
      throw DosError(kAccessDenied, *name, "its directory cannot take a new file");
  }
  indexBuffer_.reserve(kChunkRecords * IndexRecord::kSize);
  mainBuffer_.reserve(kChunkRecords * MainRecord::kSize);
  commentBuffer_.reserve(kChunkRecords * CommentRecord::kSize);
}

void ImportedDatabase::CreateFiles() {
  const FileStep step;
  try {
    const auto create = [&](const std::string& name, std::size_t size, std::string& temporary,
                            std::unique_ptr<RecordFile>& file) {
      TemporaryFile t = fs_.CreateTemporary(name, size);
      temporary = t.name;
      file = std::move(t.file);
    };
    create(names_.index, IndexRecord::kSize, temporary_.index, index_);
    create(names_.main, MainRecord::kSize, temporary_.main, main_);
    create(names_.comment, CommentRecord::kSize, temporary_.comment, comment_);
  } catch (const DosError& e) {
    Abandon();
    Rethrow(e);
  }
}

ImportedDatabase::~ImportedDatabase() {
  if (!handedOver_) Abandon();
}

void ImportedDatabase::Add(const IndexRecord& index, const MainRecord& main, const CommentRecord& comment) {
  if (!index_) CreateFiles();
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
  // A signal waits until the chunk is written.
  const FileStep step;
  try {
    if (count_ > written_) {
      index_->WriteRecords(written_, indexBuffer_);
      main_->WriteRecords(written_, mainBuffer_);
      comment_->WriteRecords(written_, commentBuffer_);
      // The disk starts on each chunk at once, so the flushes before the
      // replacement find less to wait for.
      index_->StartFlush();
      main_->StartFlush();
      comment_->StartFlush();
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
  if (!index_) CreateFiles();  // a database emptied on purpose
  WriteBuffered();
  const FileStep step;
  try {
    for (auto* file : {&index_, &main_, &comment_}) {
      (*file)->Flush();
      (*file)->Close();
      file->reset();
    }
  } catch (const DosError& e) {
    Rethrow(e);
  }
  handedOver_ = true;
  try {
    ReplaceDatabaseJournalled(fs_, config_, db_, names_, {temporary_.index, temporary_.main, temporary_.comment});
  } catch (const DosError& e) {
    Rethrow(e);
  }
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
    if (name->empty()) continue;
    try {
      fs_.Remove(*name);
    } catch (const DosError&) {
    }
  }
}

void ImportedDatabase::Rethrow(const DosError& e) const {
  const std::string& file = e.File() == temporary_.index     ? names_.index
                            : e.File() == temporary_.main    ? names_.main
                            : e.File() == temporary_.comment ? names_.comment
                                                             : e.File();
  if (&file == &e.File()) throw e;
  throw DosError(e.Code(), file);
}

}  // namespace qv
