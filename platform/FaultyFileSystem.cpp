/*
 * Puts a counting step in front of operations passed to a wrapped file system, so that a chosen
 * one throws instead of being carried out. Files opened here come back inside a wrapper that
 * reports to the same counter, so one numbering runs across the file system and its open files.
 * The step comes before the inner call: an operation chosen to fail never reaches the wrapped
 * side.
 */
#include "platform/FaultyFileSystem.h"

#include "platform/DosError.h"

namespace qv {

namespace {

// Holds a reference to the file system that made it, which must outlive it. FlushData is not
// overridden, so the base class sends it to Flush and it counts as a flush.
class FaultyRecordFile : public RecordFile {
 public:
  FaultyRecordFile(FaultyFileSystem& fs, std::unique_ptr<RecordFile> inner)
      : fs_(fs), inner_(std::move(inner)) {}
  const std::string& Name() const override { return inner_->Name(); }
  std::size_t RecordSize() const override { return inner_->RecordSize(); }
  std::uint64_t RecordCount() override { return inner_->RecordCount(); }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override {
    fs_.Step("read " + std::to_string(k), Name());
    inner_->Read(k, out);
  }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    fs_.Step("write " + std::to_string(k), Name());
    inner_->Write(k, in);
  }
  // A bulk transfer counts as one operation, as it is one request to the file system.
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override {
    fs_.Step("read " + Span(k, out.size()), Name());
    inner_->ReadRecords(k, out);
  }
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
    fs_.Step("write " + Span(k, in.size()), Name());
    inner_->WriteRecords(k, in);
  }
  void Truncate(std::uint64_t records) override {
    fs_.Step("truncate " + std::to_string(records), Name());
    inner_->Truncate(records);
  }
  void Flush() override {
    fs_.Step("flush", Name());
    inner_->Flush();
  }
  void Close() override {
    fs_.Step("close", Name());
    inner_->Close();
  }

 private:
  // "4..7" for the records 4 to 7.
  std::string Span(std::uint64_t k, std::size_t bytes) const {
    // With 2048-byte records, 8192 bytes from record 4 give n = 4 and "4..7". An empty transfer
    // names k itself, since k + n - 1 would wrap around at k = 0.
    const std::uint64_t n = bytes / RecordSize();
    return std::to_string(k) + ".." + std::to_string(n == 0 ? k : k + n - 1);
  }

  FaultyFileSystem& fs_;
  std::unique_ptr<RecordFile> inner_;
};

}  // namespace

void FaultyFileSystem::Step(const std::string& what, const std::string& file) {
  ++count_;
  // The file name goes in after the first word: "write 3" on RENTINDX.DTA becomes "write
  // RENTINDX.DTA 3". The entry is made before the throw, so the failed operation is logged too.
  log_.push_back(what.substr(0, what.find(' ')) + " " + file +
                 (what.find(' ') == std::string::npos ? "" : what.substr(what.find(' '))));
  // Equality makes the failure happen once: later operations, such as a caller's cleanup, go
  // through. Counting starts at 1, so a failAt_ of 0 never matches.
  if (count_ == failAt_) {
    failed_ = true;
    throw DosError(code_, file);
  }
}

std::unique_ptr<RecordFile> FaultyFileSystem::Open(const std::string& name, std::size_t recordSize) {
  Step("open", name);
  return std::make_unique<FaultyRecordFile>(*this, inner_.Open(name, recordSize));
}

std::unique_ptr<RecordFile> FaultyFileSystem::Create(const std::string& name, std::size_t recordSize) {
  Step("create", name);
  return std::make_unique<FaultyRecordFile>(*this, inner_.Create(name, recordSize));
}

TemporaryFile FaultyFileSystem::CreateTemporary(const std::string& name, std::size_t recordSize) {
  try {
    Step("create", name + std::string(kTemporaryMarker));
  } catch (const DosError& e) {
    throw DosError(e.Code(), name);  // as the file systems report it
  }
  TemporaryFile t = inner_.CreateTemporary(name, recordSize);
  // Only the file is wrapped; t.name stays the inner file system's unique name, which Rename and
  // Remove need.
  t.file = std::make_unique<FaultyRecordFile>(*this, std::move(t.file));
  return t;
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Step("rename", from + " " + to);
  inner_.Rename(from, to);
}

void FaultyFileSystem::Remove(const std::string& name) {
  Step("remove", name);
  inner_.Remove(name);
}

}  // namespace qv
