// CsvWriter: the rows of one database as CSV in a CsvDialect.
#include "qvdata/CsvWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "qvdata/OutputFile.h"

namespace qv {

namespace {

// Rows are handed to the stream in batches of about this size, not a line at
// a time.
constexpr std::size_t kBatch = std::size_t{1} << 16;
// The most characters a whole number of a row takes (-9223372036854775808),
// and a number with a fraction (AppendRealText writes at most 32).
constexpr std::size_t kNumberRoom = 20;
constexpr std::size_t kRealRoom = 32;

CsvWriter::SpecialCharacters SpecialFor(char delimiter) {
  CsvWriter::SpecialCharacters special{};
  for (const char c : {delimiter, '"', '\r', '\n'}) special[static_cast<unsigned char>(c)] = true;
  return special;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;

// Whether one of the eight bytes of `w` is `c`.
constexpr bool HasByte(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

bool NeedsQuotes(std::string_view text, const CsvWriter::SpecialCharacters& special, char delimiter) {
  std::size_t i = 0;
  // Eight bytes at a time, while none is a control character (line breaks
  // are), a quote or the delimiter; the bytes from a word that may hold one
  // are looked at one by one.
  for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
    std::memcpy(&w, text.data() + i, 8);
    if ((((w - kOnes * 0x20) & ~w & kHighBits) != 0) || HasByte(w, '"') || HasByte(w, delimiter)) break;
  }
  for (; i < text.size(); ++i)
    if (special[static_cast<unsigned char>(text[i])]) return true;
  return false;
}

// The most characters a field of `size` takes: every character may double,
// plus the two quotes around and an apostrophe of the formula guard.
constexpr std::size_t FieldRoom(std::size_t size) { return 2 * (size + 1) + 2; }

// The most characters a value takes in a field.
std::size_t FieldValueRoom(const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Integer: return kNumberRoom;
    case FieldValue::Kind::Real: return kRealRoom;
    default: return FieldRoom(v.text.size());
  }
}

// Writes `value` as AppendRealText does at `at`, which has kRealRoom
// characters; where it ends.
char* PutReal(char* at, double value) {
  char text[kRealRoom];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::copy(text, r.ptr, at);
}

// RFC 4180 quoting as libcsv's csv_write does it (the text between quotes,
// each quote in it doubled), with the runs between quotes copied whole: it
// took an eighth of a large export's instructions through csv_write.
char* PutQuoted(char* at, std::string_view text) {
  *at++ = '"';
  for (std::size_t from = 0;;) {
    const std::size_t quote = text.find('"', from);
    const std::size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
    if (end > from) std::memcpy(at, text.data() + from, end - from);
    at += end - from;
    if (quote == std::string_view::npos) break;
    *at++ = '"';
    from = end;
  }
  *at++ = '"';
  return at;
}

// Writes the CSV form of `text` at `at`, which has FieldRoom(text.size())
// characters; where it ends.
char* PutField(char* at, std::string_view text, const CsvWriter::SpecialCharacters& special, char delimiter) {
  // A third of the fields are one character (the flags): kept without a call.
  if (text.size() == 1 && !special[static_cast<unsigned char>(text[0])]) {
    *at = text[0];
    return at + 1;
  }
  if (!NeedsQuotes(text, special, delimiter)) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  return PutQuoted(at, text);
}


}  // namespace

std::string CsvField(std::string_view text, char delimiter) {
  std::string field(FieldRoom(text.size()), '\0');
  field.resize(static_cast<std::size_t>(PutField(field.data(), text, SpecialFor(delimiter), delimiter) - field.data()));
  return field;
}

CsvWriter::CsvWriter(std::FILE* out, std::string name, const CsvDialect& dialect)
    : out_(out), name_(std::move(name)), dialect_(dialect), special_(SpecialFor(dialect.Delimiter)) {}

char* CsvWriter::Room(std::size_t n) {
  if (batch_.size() - used_ < n) {
    WriteOut();
    if (batch_.size() < n) batch_.resize(std::max(n, 2 * kBatch));
  }
  return batch_.data() + used_;
}

void CsvWriter::WriteOut() {
  if (used_ != 0 && std::fwrite(batch_.data(), 1, used_, out_) != used_) WriteFailed(name_);
  used_ = 0;
}

void CsvWriter::Put(std::string_view text) {
  char* at = Room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  used_ += text.size();
}

void CsvWriter::BeginTable(DatabaseNo) {
  if (dialect_.ByteOrderMark) Put(kUtf8ByteOrderMark);
  if (!dialect_.Header) return;
  bool first = true;
  for (const PropertyColumn& c : PropertyColumns()) {
    if (!first) Put(std::string_view(&dialect_.Delimiter, 1));
    first = false;
    Put(CsvField(c.Name, dialect_.Delimiter));
  }
  Put(dialect_.LineEnd());
}

std::size_t CsvWriter::TextRoom(const std::vector<FieldValue>& row) const {
  // The longest form the row can take, so that the fields are written
  // without a check each.
  std::size_t room = dialect_.LineEnd().size();
  for (const FieldValue& v : row) room += 1 + FieldValueRoom(v);
  return room;
}

char* CsvWriter::ComposeText(const std::vector<FieldValue>& row, char* at) const {
  const std::string_view lineEnd = dialect_.LineEnd();
  const char delimiter = dialect_.Delimiter;
  bool first = true;
  for (const FieldValue& v : row) {
    if (!first) *at++ = delimiter;
    first = false;
    switch (v.kind) {
      case FieldValue::Kind::Null: break;
      case FieldValue::Kind::Integer: at = std::to_chars(at, at + kNumberRoom, v.number).ptr; break;
      case FieldValue::Kind::Text:
        if (dialect_.FormulaGuard && NeedsFormulaGuard(v.text)) {
          at = PutField(at, ApplyFormulaGuard(v.text), special_, delimiter);
          break;
        }
        at = PutField(at, v.text, special_, delimiter);
        break;
      case FieldValue::Kind::Date: at = PutField(at, v.text, special_, delimiter); break;
      case FieldValue::Kind::Real: at = PutReal(at, v.real); break;
    }
  }
  std::memcpy(at, lineEnd.data(), lineEnd.size());
  return at + lineEnd.size();
}

void CsvWriter::WriteRow(const std::vector<FieldValue>& row) {
  char* const start = Room(TextRoom(row));
  used_ += static_cast<std::size_t>(ComposeText(row, start) - start);
  if (used_ >= kBatch) WriteOut();
}

void CsvWriter::WriteText(std::string_view rows) {
  if (rows.size() >= kBatch) {
    // Already a batch of its own, after the rows held before it.
    WriteOut();
    if (std::fwrite(rows.data(), 1, rows.size(), out_) != rows.size()) WriteFailed(name_);
    return;
  }
  Put(rows);
  if (used_ >= kBatch) WriteOut();
}

void CsvWriter::EndTable() { WriteOut(); }

void CsvWriter::Finish() {
  WriteOut();
  if (std::fflush(out_) != 0) WriteFailed(name_);
}

}  // namespace qv
