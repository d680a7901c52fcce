// CsvReader against libcsv in the strict mode the import used it in: the same rows, fields, stopping
// points, open quotes and partial cells, for tricky texts and for damaged exports, in pieces of every size.
#include "qvdata/CsvReader.h"

#include <csv.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qvdata/Export.h"
#include "tests/e2e/Tmux_support.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

// What a reading gave: every row's fields, where it stopped, whether the end
// found a quote left open, and the size of the cell being read after each
// piece (what the import's limit of a cell looks at).
struct Reading {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint64_t> lines;  // the line each row's first field ended on
  std::size_t stoppedAt = std::string::npos;
  bool openQuote = false;
  std::vector<std::size_t> pending;
  std::uint64_t tooWideLine = 0;
  bool operator==(const Reading&) const = default;
};

// The text cut into pieces: at each line end (as the import feeds it), and
// also every `every` bytes when given.
std::vector<std::string_view> Pieces(std::string_view text, std::size_t every) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t size = text.find('\n');
    size = size == std::string_view::npos ? text.size() : size + 1;
    if (every > 0) size = std::min(size, every);
    out.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return out;
}

// libcsv as the import set it up: strict, blanks kept, the fields past
// `widest` of a row dropped and the row's line noted.
Reading WithLibcsv(std::string_view text, char delimiter, std::size_t every, std::size_t widest) {
  struct State {
    Reading r;
    std::vector<std::string> row;
    std::uint64_t line = 1, rowLine = 0;
    std::size_t widest;
  } s;
  s.widest = widest;
  csv_parser p;
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_delim(&p, static_cast<unsigned char>(delimiter));
  csv_set_space_func(&p, [](unsigned char) { return 0; });
  auto field = [](void* f, std::size_t n, void* data) {
    auto* st = static_cast<State*>(data);
    if (st->row.empty()) st->rowLine = st->line;
    if (st->row.size() == st->widest) {
      if (st->r.tooWideLine == 0) st->r.tooWideLine = st->rowLine;
      return;
    }
    st->row.emplace_back(static_cast<const char*>(f), n);
  };
  auto record = [](int, void* data) {
    auto* st = static_cast<State*>(data);
    st->r.rows.push_back(std::move(st->row));
    st->r.lines.push_back(st->rowLine);
    st->row.clear();
  };
  std::size_t at = 0;
  for (const std::string_view piece : Pieces(text, every)) {
    const std::size_t n = csv_parse(&p, piece.data(), piece.size(), field, record, &s);
    if (n != piece.size()) {
      s.r.stoppedAt = at + n;
      csv_free(&p);
      return s.r;
    }
    s.r.pending.push_back(p.entry_pos);
    at += n;
    if (piece.back() == '\n') ++s.line;
  }
  s.r.openQuote = csv_fini(&p, field, record, &s) != 0;
  csv_free(&p);
  return s.r;
}

Reading WithReader(std::string_view text, char delimiter, std::size_t every, std::size_t widest) {
  Reading r;
  CsvReader reader(delimiter, widest);
  std::uint64_t line = 1;
  const auto take = [&] {
    for (const CsvReader::Row& row : reader.Rows()) {
      std::vector<std::string> fields;
      for (std::size_t i = 0; i < row.count; ++i) fields.emplace_back(reader.Field(row.first + i));
      r.rows.push_back(std::move(fields));
      r.lines.push_back(row.line);
    }
    reader.Compact();
  };
  std::size_t at = 0;
  for (const std::string_view piece : Pieces(text, every)) {
    const std::size_t n = reader.Parse(piece, line);
    if (n != piece.size()) {
      EXPECT_TRUE(reader.Failed());
      take();
      r.stoppedAt = at + n;
      r.tooWideLine = reader.TooWideLine();
      return r;
    }
    r.pending.push_back(reader.PendingBytes());
    at += n;
    if (piece.back() == '\n') ++line;
    // The completed rows are taken now and then, as the import takes them.
    if (r.pending.size() % 3 == 0) take();
  }
  r.openQuote = !reader.Finish(line);
  take();
  r.tooWideLine = reader.TooWideLine();
  return r;
}

void ExpectSameReading(const std::string& text, char delimiter, std::size_t widest = 1000) {
  for (const std::size_t every : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    SCOPED_TRACE("pieces of " + std::to_string(every) + " bytes at most");
    const Reading expected = WithLibcsv(text, delimiter, every, widest);
    const Reading got = WithReader(text, delimiter, every, widest);
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_EQ(got.lines, expected.lines);
    EXPECT_EQ(got.stoppedAt, expected.stoppedAt);
    EXPECT_EQ(got.openQuote, expected.openQuote);
    EXPECT_EQ(got.pending, expected.pending);
    EXPECT_EQ(got.tooWideLine, expected.tooWideLine);
  }
}

TEST(CsvReader, ReadsTrickyTextsAsLibcsvDoes) {
  struct Case {
    const char* what;
    std::string text;
    char delimiter;
    std::size_t widest;
  };
  const Case cases[] = {
      {"plain rows, LF", "a,b,c\n1,2,3\n", ',', 1000},
      {"CRLF and CR alone", "a,b\r\n1,2\r3,4\r\n", ',', 1000},
      {"no line end at the end", "a,b\n1,2", ',', 1000},
      {"empty lines are no rows", "\n\na,b\n\r\n\r\n1,2\n\n", ',', 1000},
      {"empty fields, a last one too", ",,\n,\na,\n", ',', 1000},
      {"blanks kept at both ends", " a , b \n  ,\t\n", ',', 1000},
      {"quoted delimiters, line ends, doubled quotes", "\"a,b\",\"c\nd\",\"e\"\"f\"\"\"\n\"\"\n", ',', 1000},
      {"a quoted field with CRLF inside", "\"a\r\nb\",c\r\n", ',', 1000},
      {"a quoted field over many lines begins its row late", "x\n\"1\n2\n3\",y\n", ',', 1000},
      {"quotes only", "\"\"\"\"\n\"\",\"\"\n", ',', 1000},
      {"semicolons", "a;\"b;c\";d\n", ';', 1000},
      {"tabs", "a\t\"b\tc\"\t\n", '\t', 1000},
      {"commas are text under semicolons", "a,b;c\n", ';', 1000},
      {"a stray quote in a field", "a,b\"c\n", ',', 1000},
      {"a stray quote at a field's end", "ab\"\n", ',', 1000},
      {"text after a closing quote", "\"a\"b,c\n", ',', 1000},
      {"a blank after a closing quote", "\"a\" ,c\n", ',', 1000},
      {"a header of quoted names in another delimiter", "\"a\";\"b\"\n", ',', 1000},
      {"a quote left open", "a,\"open\nmore\n", ',', 1000},
      {"a quote left open on the last line", "a,\"", ',', 1000},
      {"a closing quote the last byte", "a,\"b\"", ',', 1000},
      {"a byte order mark is a field's text here", "\xEF\xBB\xBF" "a,b\n", ',', 1000},
      {"bytes above ASCII and NUL", std::string("\xC3\xA9,\x80\n\0,x\n", 9), ',', 1000},
      {"a long cell unquoted", "a," + std::string(5000, 'm') + ",b\n", ',', 1000},
      {"a long cell quoted over lines", "a,\"" + std::string(3000, 'q') + "\n" + std::string(3000, 'q') + "\"\n", ',', 1000},
      {"a cell that never ends", "a,\"" + std::string(9000, 'z'), ',', 1000},
      {"a row wider than the widest", "a,b,c\n1,2,3,4,5\n6,7\n", ',', 3},
      {"a header wider than the widest", "a,b,c,d\n", ',', 3},
      {"a wide row that begins with a quoted field over lines", "\"1\n2\",b,c,d\n", ',', 2},
      {"a wide row whose field too many ends lines later", "x\na,b,\"c\n\nd\"\n", ',', 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameReading(c.text, c.delimiter, c.widest);
  }
}

// The export of a generated directory, damaged at seeded places with the
// bytes CSV gives a meaning (quotes, delimiters, line ends) or with any byte
// at all, read by both.
TEST(CsvReader, ReadsDamagedExportsAsLibcsvDoes) {
  e2e::TempDir dir;
  test::GenerateDirectory(dir.Path(), test::TestConfig(false, false), {30, 0, 0}, 0x5EEDu);
  ExportOptions o;
  o.Format = "csv";
  o.Output = dir.Path();
  o.Force = true;
  std::FILE* null = std::fopen("/dev/null", "w");
  RunExport(dir.Path(), o, null, false);
  std::fclose(null);
  const std::string exported = test::ReadText(dir / "rentals.csv");
  ASSERT_GT(exported.size(), 1000u);
  ExpectSameReading(exported, ',');

  std::mt19937 random(0xC5Fu);
  const char meaningful[] = {'"', ',', '\n', '\r', ';', ' '};
  for (int round = 0; round < 200; ++round) {
    std::string text = exported.substr(0, 1 + random() % exported.size());
    const int damages = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damages; ++d) {
      const std::size_t at = random() % text.size();
      const char byte = random() % 4 == 0 ? static_cast<char>(random() % 256) : meaningful[random() % sizeof meaningful];
      if (random() % 2 == 0)
        text[at] = byte;
      else
        text.insert(at, 1, byte);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameReading(text, ',', 1 + random() % 80);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qv
