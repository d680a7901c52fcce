#include "setup/ConvertDatabases.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Real6.h"
#include "common/RecordCodec.h"
#include "common/Tables.h"
#include "platform/DosError.h"
#include "setup/SetupSession.h"

namespace qv {

namespace {

constexpr int kProgressRow = 17;
constexpr int kRecordNumberColumn = 35;
// Records moved per request: large enough that the conversion costs little
// more than copying the files, small enough to keep memory use modest.
constexpr std::size_t kChunkRecords = 4096;
constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;

// The progress display: the database's text on row 17, then the number of
// the record in hand behind it.
void ShowProgressText(SetupSession& s, DatabaseNo db) {
  TextScreen& screen = s.console.Screen();
  screen.GotoXY(1, kProgressRow);
  screen.Write(ConversionProgressText(db));
  s.console.Progress();
}

void ShowRecordNumber(SetupSession& s, std::uint64_t i) {
  char text[32];
  auto end = std::to_chars(text, text + 20, i).ptr;
  end = std::copy_n("     ", 5, end);
  TextScreen& screen = s.console.Screen();
  screen.GotoXY(kRecordNumberColumn, kProgressRow);
  screen.Write(std::string_view(text, static_cast<std::size_t>(end - text)));
  s.console.Progress();
}

// Appends to `to`, which holds exactly `start` bytes, the bytes of `from` from
// byte `start` on: the records of a main file beyond its index's count and any
// trailing part shorter than a record, which the conversion carries over as
// they are.
void CopyRest(FileSystem& fs, const std::string& from, const std::string& to, std::uint64_t start) {
  auto source = fs.Open(from, 1);
  const std::uint64_t size = source->RecordCount();
  if (size > start) {
    auto target = fs.Open(to, 1);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size - start, kCopyChunkBytes)));
    for (std::uint64_t at = start; at < size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      std::span<std::uint8_t> part(buffer.data(), n);
      source->ReadRecords(at, part);
      target->WriteRecords(at, part);
      at += n;
    }
    target->Close();
  }
  source->Close();
}

// Removes the temporary files of a database's replacement when the work on it
// fails; once they have been renamed over the originals there is nothing to remove.
class TemporaryFiles {
 public:
  TemporaryFiles(FileSystem& fs, std::string index, std::string main)
      : fs_(fs), index_(std::move(index)), main_(std::move(main)) {}
  ~TemporaryFiles() {
    if (renamed_) return;
    for (const std::string* name : {&index_, &main_}) {
      try {
        fs_.Remove(*name);
      } catch (const DosError&) {
      }
    }
  }
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  const std::string& Index() const { return index_; }
  const std::string& Main() const { return main_; }
  void Renamed() { renamed_ = true; }

 private:
  FileSystem& fs_;
  std::string index_;
  std::string main_;
  bool renamed_ = false;
};

// Writes the index as it was before the conversion back over the converted one
// (whose bytes beyond the records are the old ones), through its temporary name.
void PutIndexBack(FileSystem& fs, const std::string& index, const std::string& temporary,
                  const std::vector<std::uint8_t>& oldRecords) {
  auto file = fs.Create(temporary, IndexRecord::kSize);
  if (!oldRecords.empty()) file->WriteRecords(0, oldRecords);
  CopyRest(fs, index, temporary, oldRecords.size());
  file->Flush();
  file->Close();
  fs.Rename(temporary, index);
}

}  // namespace

bool ConvertDatabaseFiles(FileSystem& fs, const DatabaseFiles& names, const RecordConversion& c,
                          const ConversionProgress& progress) {
  std::unique_ptr<RecordFile> index;
  try {
    index = fs.Open(names.index, IndexRecord::kSize);
  } catch (const DosError&) {
    return false;  // a database that was never created
  }
  if (progress.started) progress.started();

  auto main = fs.Open(names.main, MainRecord::kSize);
  const std::uint64_t count = index->RecordCount();
  // Every index record needs its main record; finding out now spares writing a
  // replacement that could never be used.
  if (main->RecordCount() < count) throw DosError(kDiskReadError, names.main);

  TemporaryFiles temporary(fs, TemporaryNameFor(names.index), TemporaryNameFor(names.main));
  try {
    auto newIndex = fs.Create(temporary.Index(), IndexRecord::kSize);
    auto newMain = fs.Create(temporary.Main(), MainRecord::kSize);

    // Kept only when the index changes, to put it back should the main file
    // fail to take its place after the index already has.
    std::vector<std::uint8_t> oldIndex;
    if (c.ChangesIndex()) oldIndex.reserve(static_cast<std::size_t>(count * IndexRecord::kSize));

    std::vector<std::uint8_t> indexBuffer(kChunkRecords * IndexRecord::kSize);
    std::vector<std::uint8_t> mainBuffer(kChunkRecords * MainRecord::kSize);
    for (std::uint64_t k = 0; k < count;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, count - k));
      std::span<std::uint8_t> indexRecords(indexBuffer.data(), n * IndexRecord::kSize);
      std::span<std::uint8_t> mainRecords(mainBuffer.data(), n * MainRecord::kSize);
      index->ReadRecords(k, indexRecords);
      main->ReadRecords(k, mainRecords);
      if (c.ChangesIndex()) oldIndex.insert(oldIndex.end(), indexRecords.begin(), indexRecords.end());
      for (std::size_t i = 0; i < n; ++i) {
        if (progress.record) progress.record(k + i);
        ConvertRecordPair(indexRecords.subspan(i * IndexRecord::kSize).first<IndexRecord::kSize>(),
                          mainRecords.subspan(i * MainRecord::kSize).first<MainRecord::kSize>(), c);
      }
      newIndex->WriteRecords(k, indexRecords);
      newMain->WriteRecords(k, mainRecords);
      k += n;
    }
    CopyRest(fs, names.index, temporary.Index(), count * IndexRecord::kSize);
    CopyRest(fs, names.main, temporary.Main(), count * MainRecord::kSize);
    newIndex->Flush();
    newMain->Flush();
    newIndex->Close();
    newMain->Close();
    index->Close();
    main->Close();

    try {
      fs.RenameBoth(temporary.Index(), names.index, temporary.Main(), names.main);
    } catch (const DosError& e) {
      // The index is already replaced and the main file is not: the old index
      // goes back, so that the database stays wholly unconverted.
      if (e.File() == names.main && c.ChangesIndex()) {
        try {
          PutIndexBack(fs, names.index, temporary.Index(), oldIndex);
        } catch (const DosError&) {
          // The failure reported is the one that stopped the conversion.
        }
      }
      throw;
    }
    temporary.Renamed();
  } catch (const DosError& e) {
    // The report names the file the user knows, not its temporary twin.
    const std::string& file = e.File() == temporary.Index()  ? names.index
                              : e.File() == temporary.Main() ? names.main
                                                             : e.File();
    throw DosError(e.Code(), file);
  }
  return true;
}

std::string_view ConversionProgressText(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return " Converting Rental Files Record #";
    case DatabaseNo::Recalls: return "Converting Re-Call Files Record #";
    case DatabaseNo::Sales: break;
  }
  return "  Converting Sales Files Record #";
}

void ConvertDatabases(SetupSession& s, const ChangeFlags& flags) {
  ConvertAllDatabases(s.files, s.Config, flags, [&s](DatabaseNo db) {
    return ConversionProgress{[&s, db] { ShowProgressText(s, db); },
                              [&s](std::uint64_t record) { ShowRecordNumber(s, record); }};
  });
}

void ConvertAllDatabases(FileSystem& fs, const ConfigRecord& config, const ChangeFlags& flags,
                         const std::function<ConversionProgress(DatabaseNo)>& progress) {
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const ConversionProgress shown = progress ? progress(db) : ConversionProgress{};
    ConvertDatabaseFiles(fs, SetupFileNames(db), ConversionFor(db, flags, config), shown);
  }
}

}  // namespace qv
