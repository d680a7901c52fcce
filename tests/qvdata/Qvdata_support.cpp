// Qvdata_support: generated databases in a temporary directory and qvdata run as a process, for its tests.
#include "tests/qvdata/Qvdata_support.h"

#include <csv.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/DistrictFile.h"
#include "common/GeneratedPrice.h"
#include "platform/PosixFileSystem.h"
#include "testdata/RandomSource.h"
#include "tests/testdata/Generator_support.h"

namespace qv::test {

MemoryStream::MemoryStream() : f(open_memstream(&text, &size)) {}
MemoryStream::~MemoryStream() {
  // Closing may still write to the buffer and move it, so text is final only after fclose; the
  // buffer is then the caller's to free.
  std::fclose(f);
  std::free(text);
}
std::string MemoryStream::Now() {
  // open_memstream brings text and size up to date only on a flush or close. The stream stays
  // open, so a later call returns everything from the start again, earlier output included.
  std::fflush(f);
  return std::string(text, size);
}

ConfigRecord TestConfig(bool metric, bool european) {
  ConfigRecord c = testing::SampleConfig(metric, european);
  c.CurrencySymbol = "\x9C";  // the pound sign
  return c;
}

void WriteConfigFile(const std::string& dir, const ConfigRecord& config) {
  const auto raw = config.Encode();
  e2e::WriteFileBytes(dir + "/QVCONFIG.DAT", std::vector<unsigned char>(raw.begin(), raw.end()));
}

void WriteDistrictFile(const std::string& dir) {
  std::vector<unsigned char> bytes;
  for (int d = 1; d <= kDistrictCount; ++d) {
    ShortString<28> name(d == 4 ? std::string("HAPPY VALLEY") : "DISTRICT " + std::to_string(d));
    // The records lie back to back with no separator, in order of district number from 1.
    bytes.insert(bytes.end(), name.Raw().begin(), name.Raw().end());
  }
  e2e::WriteFileBytes(dir + "/District.DTA", bytes);
}

void WriteDatabase(const std::string& dir, DatabaseNo db, const std::vector<ComposedProperty>& properties) {
  PosixFileSystem fs(dir);
  OpenDatabase files = CreateDatabase(fs, GeneratorFileNames(db));
  // The record number k ties the three files together: a property's index, main and comment
  // records share it. With no properties the files are created and nothing is written to them.
  for (std::size_t k = 0; k < properties.size(); ++k) {
    files.index->Write(k, properties[k].index.Encode());
    files.main->Write(k, properties[k].main.Encode());
    files.comment->Write(k, properties[k].comment.Encode());
  }
}

GeneratedDatabases GenerateDirectory(const std::string& dir, const ConfigRecord& config, std::array<int, 3> counts,
                                     std::uint32_t seed) {
  WriteConfigFile(dir, config);
  WriteDistrictFile(dir);
  RandomSource random;
  // The seed is set once for all three databases, not anew for each, and properties are composed
  // in a fixed order: database by database, k rising.
  random.SetState(seed);
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  GeneratedDatabases out;
  for (int d = 0; d < 3; ++d) {
    // Databases count from 1, the arrays from 0: counts {5, 0, 2} put five properties in out[0]
    // for database 1, none in out[1] and two in out[2] for database 3.
    const auto db = static_cast<DatabaseNo>(d + 1);
    for (int k = 0; k < counts[static_cast<std::size_t>(d)]; ++k)
      out[static_cast<std::size_t>(d)].push_back(ComposeProperty(random, config, scales, k, db));
    WriteDatabase(dir, db, out[static_cast<std::size_t>(d)]);
  }
  return out;
}

e2e::ProcessResult RunQvdata(const std::string& args, const std::string& dir) {
  // The arguments join the command line as they are, so a caller quotes those with blanks itself.
  return e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvdata " + args, dir, "");
}

std::string ReadText(const std::string& path) {
  // A file that cannot be opened reads as an empty text, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char delimiter) {
  struct State {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
  } state;
  csv_parser p;
  // Strict parsing makes a stray quote an error, and CSV_STRICT_FINI does the same for a quoted
  // field still open at the end. Either fails the calling test through the EXPECTs below, though
  // the rows read so far are still returned.
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_delim(&p, static_cast<unsigned char>(delimiter));
  // Blanks are data here (a blank detail character), not padding to trim.
  csv_set_space_func(&p, [](unsigned char) { return 0; });
  // libcsv takes plain function pointers, so the lambdas capture nothing and reach the rows
  // through the data pointer. Using the length n keeps a zero byte inside a field.
  auto field = [](void* s, std::size_t n, void* data) {
    static_cast<State*>(data)->row.emplace_back(static_cast<const char*>(s), n);
  };
  auto record = [](int, void* data) {
    auto* st = static_cast<State*>(data);
    st->rows.push_back(std::move(st->row));
    // A moved-from vector has no promised content; clearing it makes the next row start empty.
    st->row.clear();
  };
  EXPECT_EQ(csv_parse(&p, text.data(), text.size(), field, record, &state), text.size());
  // A last line without a newline is delivered only here: for "a,b" csv_parse reports the field a,
  // and csv_fini the field b and the row.
  EXPECT_EQ(csv_fini(&p, field, record, &state), 0);
  csv_free(&p);
  return state.rows;
}

}  // namespace qv::test
