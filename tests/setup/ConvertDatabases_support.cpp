// ConvertDatabases_support: databases of chosen prices, dates and areas for the conversion tests.
#include "tests/setup/ConvertDatabases_support.h"

#include "platform/FileSystem.h"

namespace qv::test {

namespace {

// Noise that differs from byte to byte and from record to record.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  // Multiplying the seed moves neighbouring seeds far apart before the first step, and the
  // unsigned arithmetic simply wraps.
  std::uint32_t s = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    s = s * 1103515245u + 12345u;
    // The middle bits are taken because the lowest bits of such a generator repeat after very few
    // steps.
    b = static_cast<std::uint8_t>(s >> 16);
  }
  return out;
}

template <std::size_t N>
void AssignOverNoise(ShortString<N>& field, const std::string& text) {
  field.Assign(text);  // the noise behind the new length stays
}

}  // namespace

RecordPair NoisyPair(const PropertyValues& v, std::uint32_t seed) {
  const auto indexNoise = Noise(IndexRecord::kSize, seed);
  // Databases of about 5000 records use consecutive seeds, so an offset of 7919 keeps main noise
  // from repeating the index noise of another record.
  const auto mainNoise = Noise(MainRecord::kSize, seed + 7919);
  // Both records start as pure noise and only four main fields are overwritten, so the index keeps
  // a noisy price code unrelated to the price.
  RecordPair p{IndexRecord::Decode(indexNoise), MainRecord::Decode(mainNoise)};
  p.main.Price = v.Price;
  p.main.FloorArea = v.FloorArea;
  AssignOverNoise(p.main.EntryDate, v.EntryDate);
  AssignOverNoise(p.main.AvailableDate, v.AvailableDate);
  return p;
}

// Pair k lands at k times the record size in both files, which is where IndexAt and MainAt look
// for it.
DatabaseBytes Encode(const std::vector<RecordPair>& pairs) {
  DatabaseBytes d;
  for (const auto& p : pairs) {
    const auto i = p.index.Encode();
    const auto m = p.main.Encode();
    d.index.insert(d.index.end(), i.begin(), i.end());
    d.main.insert(d.main.end(), m.begin(), m.end());
  }
  return d;
}

void PutDatabase(MemoryFileSystem& fs, DatabaseNo db, const DatabaseBytes& bytes) {
  const DatabaseFiles names = GeneratorFileNames(db);
  fs.Put(names.index, bytes.index);
  fs.Put(names.main, bytes.main);
  fs.Put(names.comment, {});
}

DatabaseBytes GetDatabase(const MemoryFileSystem& fs, DatabaseNo db) {
  const DatabaseFiles names = GeneratorFileNames(db);
  // A missing file and an empty one give the same result here.
  return {fs.Get(names.index).value_or(MemoryFileSystem::Bytes{}),
          fs.Get(names.main).value_or(MemoryFileSystem::Bytes{})};
}

// Record k must lie wholly within the bytes, as subspan checks nothing.
IndexRecord IndexAt(const DatabaseBytes& d, std::size_t k) {
  return IndexRecord::Decode(std::span(d.index).subspan(k * IndexRecord::kSize, IndexRecord::kSize));
}

MainRecord MainAt(const DatabaseBytes& d, std::size_t k) {
  return MainRecord::Decode(std::span(d.main).subspan(k * MainRecord::kSize, MainRecord::kSize));
}

bool IsRenameOver(const FileOperation& op, const std::string& target) {
  return op.kind == FileOperation::Kind::Rename && op.target == target &&
         op.file.starts_with(target + std::string(kTemporaryMarker));
}

}  // namespace qv::test
