// ImportRows: the rows of an import file, CSV in one of its dialects or JSON Lines, one at a time.
#include "qvdata/ImportRows.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>

#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "platform/SignalDeferral.h"
#include "qvdata/CsvReader.h"
#include "qvdata/ImportWorkbook.h"
#include "qvdata/InputEncoding.h"

namespace qv {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;
// No cell of a column is longer: the longest text holds 60 characters of at
// most 3 bytes each. A longer cell is refused as soon as it is that long,
// so that a huge one is never held whole.
constexpr std::size_t kLongestCell = 4096;

Finding Refusal(std::uint64_t line, std::string column, std::string found, std::string expected) {
  return Finding{false, LineName(line), std::move(column), std::move(found), std::move(expected)};
}

std::size_t DatabaseColumn() {
  static const std::size_t column = *ColumnIndex("database");
  return column;
}

// The cells of a row start empty, one per column.
void ClearRow(ImportRow& row) {
  static const std::size_t columns = PropertyColumns().size();
  row.Cells.assign(columns, std::nullopt);
  row.Span = {};
}

// Whether every byte of `text` is ASCII, looked at eight bytes at a time.
bool Ascii(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

// The rows one chunk of CSV input completed, as read and judged by
// CsvChunks: each row's cells (a column each) in one buffer, and the
// refusals in the order they came, each row's before it.
struct CsvUnit {
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  struct Cell {
    std::size_t at, size;
  };
  struct Row {
    std::uint64_t line;
    std::size_t refusalsBefore;  // refusals[0, this) come before the row
    std::size_t spanAt, spanSize;  // the text its cells lie within
  };
  std::vector<char> input;  // the chunk read, kReadChunk bytes of room
  std::size_t inputSize = 0;
  bool end = false;          // the input ends here (or a read failed)
  std::exception_ptr failedRead;

  std::string text;
  std::vector<Cell> cells;
  std::vector<Row> rows;
  std::vector<Finding> refusals;
  bool last = false;  // nothing is read after it

  void Clear() {
    inputSize = 0;
    end = false;
    failedRead = nullptr;
    text.clear();
    cells.clear();
    rows.clear();
    refusals.clear();
    last = false;
  }
};

// Reads CSV chunk after chunk, as the input comes: each chunk's rows are
// completed by the reader a line at a time (so that each knows its line),
// the header read, and every row judged for its width and its UTF-8.
class CsvChunks {
 public:
  explicit CsvChunks(const CsvDialect& dialect)
      : delimiter_(dialect.Delimiter),
        formulaGuard_(dialect.FormulaGuard),
        // Fields past the number of columns are not kept: the row is refused.
        reader_(dialect.Delimiter, PropertyColumns().size()) {
    if (!dialect.Header) {
      // Without a header row the fields are the export's columns in its order.
      header_ = true;
      for (std::size_t c = 0; c < PropertyColumns().size(); ++c) columnOf_.push_back(c);
    }
  }

  // Reads the chunk in `unit` (or the end of the input) into its rows.
  void Read(CsvUnit& unit) {
    if (finished_) {
      unit.last = true;
      return;
    }
    if (unit.failedRead) {
      finished_ = unit.last = true;
      return;
    }
    reader_.Compact();
    if (unit.end) {
      if (!reader_.Finish(line_))
        unit.refusals.push_back(Refusal(reader_.PendingFields() == 0 ? line_ : reader_.PendingLine(), "",
                                        "a quoted field left open", "a closing quote"));
      finished_ = unit.last = true;
    } else if (!Parse(std::string_view(unit.input.data(), unit.inputSize), unit)) {
      finished_ = unit.last = true;
      return;  // the rows of the chunk are not read
    }
    Judge(unit);
  }

 private:
  // The reader's rows into the unit, in their columns.
  void Judge(CsvUnit& unit) {
    const std::size_t columns = PropertyColumns().size();
    const auto& rows = reader_.Rows();
    // The cells are kept where the reader has them: one copy of its bytes.
    if (!rows.empty()) unit.text.assign(reader_.Bytes());
    for (next_ = 0; next_ < rows.size();) {
      const CsvReader::Row& p = rows[next_++];
      if (!header_) {
        ReadHeader(p, unit.refusals);
        continue;
      }
      if (p.count != columnOf_.size()) {
        unit.refusals.push_back(Refusal(p.line, "", std::to_string(p.count) + " fields",
                                        std::to_string(columnOf_.size()) +
                                            (headerLine_ == 0 ? std::string(" fields, the columns of qvdata export")
                                                              : " fields, as in the header on line " +
                                                                    std::to_string(headerLine_))));
        continue;
      }
      const std::size_t first = unit.cells.size();
      unit.cells.resize(first + columns, CsvUnit::Cell{0, CsvUnit::kAbsent});
      bool utf8 = true;
      // A row of plain ASCII, nearly every row, needs no look at each field.
      const bool ascii = p.count == 0 || Ascii(reader_.Span(p.first, p.count));
      for (std::size_t i = 0; i < p.count; ++i) {
        std::string_view field = reader_.Field(p.first + i);
        if (columnOf_[i] == std::string::npos || field.empty()) continue;
        if (!ascii && !IsUtf8(field)) {
          unit.refusals.push_back(NotUtf8(LineName(p.line), PropertyColumns()[columnOf_[i]].Name, field));
          utf8 = false;
          continue;
        }
        std::size_t at = reader_.FieldStart(p.first + i);
        if (formulaGuard_ && RemoveFormulaGuard(field).size() != field.size()) {
          field.remove_prefix(1);
          ++at;
        }
        unit.cells[first + columnOf_[i]] = CsvUnit::Cell{at, field.size()};
      }
      if (!utf8) {
        unit.cells.resize(first);
        continue;
      }
      const std::string_view span = p.count == 0 ? std::string_view() : reader_.Span(p.first, p.count);
      unit.rows.push_back(CsvUnit::Row{p.line, unit.refusals.size(), p.count == 0 ? 0 : reader_.FieldStart(p.first),
                                       span.size()});
    }
  }

  // A header read as one column that holds another usual delimiter is most
  // likely a file written with that one (a spreadsheet's ";" CSV).
  std::string DelimiterHint(const CsvReader::Row& p) const {
    if (p.count != 1) return "";
    for (const char other : {';', '\t', ','})
      if (other != delimiter_ && reader_.Field(p.first).find(other) != std::string_view::npos) return HintFor(other);
    return "";
  }
  // The same for a header whose names are quoted ("property_type";"floors"),
  // which the parser stops at: a quote, then another delimiter, then a quote.
  std::string QuotedDelimiterHint(std::string_view line) const {
    for (const char other : {';', '\t', ','})
      if (other != delimiter_ && line.find(std::string{'"', other, '"'}) != std::string_view::npos) return HintFor(other);
    return "";
  }
  static std::string HintFor(char other) {
    const std::string shown = other == '\t' ? "a tab" : std::string("'") + other + "'";
    const std::string option = other == '\t' ? "--delimiter tab" : std::string("--delimiter '") + other + "'";
    return " (the header holds " + shown + " between its names: read it with " + option +
           (other == ';' ? " or --excel)" : ")");
  }

  void ReadHeader(const CsvReader::Row& p, std::vector<Finding>& refusals) {
    header_ = true;
    headerLine_ = p.line;
    std::vector<bool> seen(PropertyColumns().size(), false);
    for (std::size_t i = 0; i < p.count; ++i) {
      const std::string name(reader_.Field(p.first + i));
      const auto column = ColumnIndex(name);
      if (!column) {
        refusals.push_back(Refusal(p.line, name, "an unknown column", "the columns of qvdata export" + DelimiterHint(p)));
      } else if (seen[*column]) {
        refusals.push_back(Refusal(p.line, name, "the column a second time", "each column once"));
      } else {
        seen[*column] = true;
        columnOf_.push_back(*column);
        continue;
      }
      columnOf_.push_back(std::string::npos);
    }
  }

  // The name of the column of field `field` (from 0) of a row being read, as
  // the header gave it, even when the header is still waiting to be read.
  std::string ColumnNameAt(std::size_t field) const {
    if (header_) {
      return field < columnOf_.size() && columnOf_[field] != std::string::npos ? PropertyColumns()[columnOf_[field]].Name
                                                                               : "";
    }
    const auto& rows = reader_.Rows();
    if (!rows.empty() && field < rows.front().count) return std::string(reader_.Field(rows.front().first + field));
    return "";
  }

  // Gives the reader the chunk a line at a time, so that each row knows the
  // line it begins on; false where the reading stops for good (refused in
  // `unit`), and then the rows of this chunk are not read either.
  bool Parse(std::string_view chunk, CsvUnit& unit) {
    if (firstChunk_) chunk = SkipByteOrderMark(chunk);
    firstChunk_ = false;
    std::vector<Finding>& refusals = unit.refusals;
    while (!chunk.empty()) {
      const auto* lf = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
      const std::size_t size = lf == nullptr ? chunk.size() : static_cast<std::size_t>(lf - chunk.data()) + 1;
      if (reader_.Parse(chunk.substr(0, size), line_) != size) {
        // Nothing after it can be read as rows with any certainty.
        refusals.push_back(Refusal(line_, "", "a stray quote",
                                   std::string("CSV (error parsing data while strict checking enabled)") +
                                       (header_ ? "" : QuotedDelimiterHint(chunk.substr(0, size)))));
        return false;
      }
      // A row (the header too) with more fields than there are columns can
      // only be refused: what follows is not read.
      if (reader_.TooWideLine() != 0) {
        const std::string columns = std::to_string(PropertyColumns().size());
        refusals.push_back(Refusal(reader_.TooWideLine(), "", "more than " + columns + " fields",
                                   "no more than the " + columns + " columns of qvdata export"));
        return false;
      }
      if (reader_.PendingBytes() > kLongestCell) {
        // The rest of the input is not read.
        refusals.push_back(Refusal(reader_.PendingFields() == 0 ? line_ : reader_.PendingLine(),
                                   ColumnNameAt(reader_.PendingFields()),
                                   "a cell of more than " + std::to_string(kLongestCell) + " bytes",
                                   "no more than any column holds"));
        return false;
      }
      if (lf != nullptr) ++line_;
      chunk.remove_prefix(size);
    }
    return true;
  }

  char delimiter_;
  bool formulaGuard_;
  CsvReader reader_;
  std::size_t next_ = 0;  // the next of the reader's rows to judge
  bool firstChunk_ = true;
  std::uint64_t line_ = 1;
  bool finished_ = false;
  bool header_ = false;
  std::uint64_t headerLine_ = 0;  // 0 for a dialect without a header row
  std::vector<std::size_t> columnOf_;  // the column of each field, npos for one refused
};

// CSV rows: from a regular file, the input is read here a few chunks ahead
// and its chunks are parsed on a thread of their own meanwhile, in order;
// rows and refusals come out as the chunks came in. Reading stops where the
// input is certain to be refused, as it would reading chunk after chunk.
// From a pipe or a terminal, whose next read may wait for its writer, each
// chunk is parsed as soon as it is read, so that every row that came is
// handed out before the reading waits for more.
class CsvRows : public RowSource {
 public:
  CsvRows(std::FILE* in, std::string name, const CsvDialect& dialect)
      : in_(in), name_(std::move(name)), chunks_(dialect) {
    struct stat st {};
    const int fd = ::fileno(in);
    readAhead_ = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  ~CsvRows() override {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      toParse_.notify_all();
      thread_.join();
    }
  }
  CsvRows(const CsvRows&) = delete;
  CsvRows& operator=(const CsvRows&) = delete;

  std::uint64_t BytesRead() const override { return bytes_; }

  bool Next(ImportRow& row, std::vector<Finding>& refusals) override {
    for (;;) {
      if (unit_) {
        if (nextRow_ < unit_->rows.size()) {
          const CsvUnit::Row& p = unit_->rows[nextRow_];
          TakeRefusals(p.refusalsBefore, refusals);
          ClearRow(row);
          row.Line = p.line;
          row.Span = std::string_view(unit_->text).substr(p.spanAt, p.spanSize);
          const std::size_t columns = row.Cells.size();
          const CsvUnit::Cell* cells = unit_->cells.data() + nextRow_ * columns;
          for (std::size_t i = 0; i < columns; ++i)
            if (cells[i].size != CsvUnit::kAbsent) row.Cells[i] = std::string_view(unit_->text).substr(cells[i].at, cells[i].size);
          ++nextRow_;
          return true;
        }
        TakeRefusals(unit_->refusals.size(), refusals);
        const bool last = unit_->last;
        spare_.push_back(std::move(unit_));
        if (last) {
          finished_ = true;
          return false;
        }
      }
      if (finished_) return false;
      unit_ = NextUnit();
      nextRow_ = 0;
      refusalsTaken_ = 0;
      if (unit_->failedRead) {
        finished_ = true;
        std::rethrow_exception(unit_->failedRead);
      }
    }
  }

 private:
  static constexpr std::size_t kAhead = 4;  // chunks read before they are parsed

  void TakeRefusals(std::size_t upTo, std::vector<Finding>& refusals) {
    for (; refusalsTaken_ < upTo; ++refusalsTaken_) refusals.push_back(std::move(unit_->refusals[refusalsTaken_]));
  }

  // The next chunk of the input (or its end, or the failed read).
  std::unique_ptr<CsvUnit> ReadChunk() {
    std::unique_ptr<CsvUnit> unit;
    if (spare_.empty()) {
      unit = std::make_unique<CsvUnit>();
      unit->input.resize(kReadChunk);
    } else {
      unit = std::move(spare_.back());
      spare_.pop_back();
    }
    unit->Clear();
    const std::size_t n = std::fread(unit->input.data(), 1, unit->input.size(), in_);
    if (n == 0) {
      if (std::ferror(in_) != 0) unit->failedRead = std::make_exception_ptr(DosError(kDiskReadError, name_));
      unit->end = true;
      endQueued_ = true;
    }
    unit->inputSize = n;
    bytes_ += n;
    return unit;
  }

  static void ReadInto(CsvChunks& chunks, CsvUnit& unit) {
    try {
      chunks.Read(unit);
    } catch (...) {
      if (!unit.failedRead) unit.failedRead = std::current_exception();
    }
  }

  // Reads chunks ahead as far as kAhead, then waits for the first to be
  // parsed; without the parsing thread (none could be started), reads and
  // parses one.
  std::unique_ptr<CsvUnit> NextUnit() {
    if (!started_ && readAhead_) {
      started_ = true;
      Start();
    }
    if (!thread_.joinable()) {
      std::unique_ptr<CsvUnit> unit = ReadChunk();
      ReadInto(chunks_, *unit);
      return unit;
    }
    while (!endQueued_ && reading_ < kAhead) {
      std::unique_ptr<CsvUnit> unit = ReadChunk();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(unit));
      }
      ++reading_;
      toParse_.notify_one();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    parsed_.wait(lock, [&] { return !done_.empty(); });
    std::unique_ptr<CsvUnit> unit = std::move(done_.front());
    done_.pop_front();
    --reading_;
    return unit;
  }

  // The parsing thread blocks the signals: they are the reading thread's.
  void Start() {
    const SignalsBlockedForNewThreads blocked;
    try {
      thread_ = std::thread([this] { Parse(); });
    } catch (const std::system_error&) {
      // The chunks are then parsed where they are read.
    }
  }

  void Parse() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      toParse_.wait(lock, [&] { return stop_ || !queued_.empty(); });
      if (stop_) return;
      std::unique_ptr<CsvUnit> unit = std::move(queued_.front());
      queued_.pop_front();
      lock.unlock();
      ReadInto(chunks_, *unit);
      lock.lock();
      done_.push_back(std::move(unit));
      parsed_.notify_one();
    }
  }

  std::FILE* in_;
  std::string name_;
  CsvChunks chunks_;  // the parsing thread's alone once it runs
  std::uint64_t bytes_ = 0;
  bool finished_ = false;
  bool readAhead_ = false;  // the input is a regular file: its reads never wait
  bool started_ = false;
  bool endQueued_ = false;
  std::size_t reading_ = 0;  // chunks read and not yet taken back parsed
  std::unique_ptr<CsvUnit> unit_;  // the rows being handed out
  std::size_t nextRow_ = 0, refusalsTaken_ = 0;
  std::vector<std::unique_ptr<CsvUnit>> spare_;

  std::mutex mutex_;
  std::condition_variable toParse_, parsed_;
  std::deque<std::unique_ptr<CsvUnit>> queued_, done_;
  bool stop_ = false;
  std::thread thread_;
};

class JsonlRows : public RowSource {
 public:
  JsonlRows(std::FILE* in, std::string name, DatabaseNo database)
      : in_(in), name_(std::move(name)), database_(database) {}
  ~JsonlRows() override = default;
  JsonlRows(const JsonlRows&) = delete;
  JsonlRows& operator=(const JsonlRows&) = delete;

  std::uint64_t BytesRead() const override { return bytes_; }

  bool Next(ImportRow& row, std::vector<Finding>& refusals) override {
    for (;;) {
      if (finished_ || !ReadLine()) return false;
      bytes_ += line_.size();
      ++lineNo_;
      if (line_.size() > kLongestLine) {
        refusals.push_back(Refusal(lineNo_, "", "a line of more than " + std::to_string(kLongestLine) + " bytes",
                                   "a row, which no column makes that long"));
        finished_ = true;  // the rest of the input is not read
        return false;
      }
      const std::string_view text(line_);
      if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
      if (Read(text, row, refusals)) return true;
    }
  }

 private:
  // Fills the row's cells as the parser meets the keys and values, with no
  // document built in between: one object of numbers, texts and nulls.
  struct RowHandler : nlohmann::json_sax<nlohmann::json> {
    ImportRow& row;
    std::vector<std::string>& texts;  // the row's values, which its cells view
    std::vector<Finding>& refusals;
    std::uint64_t line;
    int depth = 0;
    bool ok = true, object = false, syntax = false;
    std::optional<std::size_t> column;
    std::string name;  // the key of the value being read
    std::vector<bool> seen = std::vector<bool>(PropertyColumns().size(), false);

    DatabaseNo database;
    bool otherDatabase = false;

    RowHandler(ImportRow& r, std::vector<std::string>& t, std::vector<Finding>& f, std::uint64_t l, DatabaseNo db)
        : row(r), texts(t), refusals(f), line(l), database(db) {}

    bool Value(std::string text) {
      if (depth != 1) return true;  // inside a nested value, refused at its start
      if (!object) return NotAnObject();
      if (!column || text.empty()) return true;
      // A row of another database is passed over as soon as it says so (the
      // export writes `database` first).
      if (*column == DatabaseColumn()) {
        const auto db = DatabaseForKey(text);
        otherDatabase = db && *db != database;
      }
      std::string& kept = texts[*column];
      kept = std::move(text);
      row.Cells[*column] = std::string_view(kept);
      return !otherDatabase;
    }
    bool NotAnObject() {
      refusals.push_back(Refusal(line, "", "JSON that is not an object", "one JSON object per line"));
      ok = false;
      return false;
    }
    bool Nested(const char* what) {
      if (depth == 0) return object ? true : NotAnObject();
      if (depth == 1 && column) {
        refusals.push_back(Refusal(line, name, what, "a number, a text or null"));
        ok = false;
      }
      return true;
    }
    bool null() override { return Value(""); }
    bool boolean(bool v) override { return Value(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return Value(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Value(std::to_string(v)); }
    bool number_float(number_float_t, const string_t& text) override { return Value(text); }
    bool string(string_t& v) override { return Value(std::move(v)); }
    bool binary(binary_t&) override { return Value(""); }
    bool start_object(std::size_t) override {
      if (depth == 0) object = true;
      const bool r = depth == 0 || Nested("an object");
      ++depth;
      return r;
    }
    bool end_object() override {
      --depth;
      return true;
    }
    bool start_array(std::size_t) override {
      const bool r = Nested("an array");
      ++depth;
      return r;
    }
    bool end_array() override {
      --depth;
      return true;
    }
    bool key(string_t& k) override {
      if (depth != 1) return true;
      name = k;
      // Keys come in the export's order: the column after the last one first.
      const auto& columns = PropertyColumns();
      const std::size_t next = column ? *column + 1 : 0;
      column = next < columns.size() && columns[next].Name == k ? std::optional<std::size_t>(next) : ColumnIndex(k);
      if (!column) {
        refusals.push_back(Refusal(line, k, "an unknown column", "the columns of qvdata export"));
        ok = false;
      } else if (seen[*column]) {
        // JSON would keep the last of the two; which one was meant is not known.
        refusals.push_back(Refusal(line, k, "the column a second time", "each column once"));
        ok = false;
        column.reset();
      } else {
        seen[*column] = true;
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      syntax = true;
      return false;
    }
  };

  bool Read(std::string_view text, ImportRow& row, std::vector<Finding>& refusals) {
    ClearRow(row);
    row.Line = lineNo_;
    RowHandler handler(row, texts_, refusals, lineNo_, database_);
    nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
    if (handler.otherDatabase) return true;
    if (handler.syntax) {
      if (!IsUtf8(text)) {
        // JSON is UTF-8: a line that is not was saved in another character set.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        refusals.push_back(NotUtf8(LineName(lineNo_), "", text));
        return false;
      }
      refusals.push_back(Refusal(lineNo_, "", "no JSON", "one JSON object per line"));
      return false;
    }
    return handler.ok;
  }

  // The next line with its line end into line_, false at the end of the
  // input; reading stops once the line is longer than kLongestLine.
  bool ReadLine() {
    line_.clear();
    for (;;) {
      if (next_ == filled_) {
        next_ = 0;
        filled_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
        if (filled_ == 0) {
          if (std::ferror(in_) != 0) throw DosError(kDiskReadError, name_);
          return !line_.empty();
        }
      }
      const char* start = buffer_.data() + next_;
      const auto* end = static_cast<const char*>(std::memchr(start, '\n', filled_ - next_));
      const std::size_t take = end != nullptr ? static_cast<std::size_t>(end - start) + 1 : filled_ - next_;
      line_.append(start, take);
      next_ += take;
      if (end != nullptr || line_.size() > kLongestLine) return true;
    }
  }

  // No row of the export comes near it (a few kilobytes with every escape).
  static constexpr std::size_t kLongestLine = std::size_t{1} << 20;

  std::FILE* in_;
  std::string name_;
  std::string line_;
  std::vector<std::string> texts_ = std::vector<std::string>(PropertyColumns().size());
  std::vector<char> buffer_ = std::vector<char>(kReadChunk);
  std::size_t next_ = 0, filled_ = 0;
  bool finished_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t lineNo_ = 0;
  DatabaseNo database_;
};

}  // namespace

std::unique_ptr<RowSource> OpenRowSource(ImportFormat format, std::FILE* in, const std::string& name,
                                         DatabaseNo database, const CsvDialect& csv) {
  if (format == ImportFormat::Csv) return std::make_unique<CsvRows>(in, name, csv);
  if (format == ImportFormat::Xlsx) return OpenWorkbookRows(in, name, database);
  return std::make_unique<JsonlRows>(in, name, database);
}

}  // namespace qv
