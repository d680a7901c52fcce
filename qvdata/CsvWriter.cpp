#include "qvdata/CsvWriter.h"

#include <csv.h>

#include <charconv>

#include "qvdata/OutputFile.h"

namespace qv {

namespace {

bool NeedsQuotes(std::string_view text, char delimiter) {
  for (const char c : text)
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void AppendField(std::string& line, std::string& quoted, std::string_view text, char delimiter) {
  if (!NeedsQuotes(text, delimiter)) {
    line += text;
    return;
  }
  // Every character may double, plus the two quotes around.
  quoted.resize(text.size() * 2 + 2);
  const std::size_t n = csv_write(quoted.data(), quoted.size(), text.data(), text.size());
  line.append(quoted.data(), n);
}

}  // namespace

std::string CsvField(std::string_view text, char delimiter) {
  std::string line, quoted;
  AppendField(line, quoted, text, delimiter);
  return line;
}

CsvWriter::CsvWriter(std::FILE* out, std::string name, const CsvDialect& dialect)
    : out_(out), name_(std::move(name)), dialect_(dialect) {}

void CsvWriter::Append(std::string_view text) { AppendField(line_, quoted_, text, dialect_.Delimiter); }

void CsvWriter::EndLine() {
  line_ += dialect_.LineEnd();
  if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) WriteFailed(name_);
  line_.clear();
}

void CsvWriter::BeginTable(DatabaseNo) {
  line_.clear();
  if (dialect_.ByteOrderMark &&
      std::fwrite(kUtf8ByteOrderMark.data(), 1, kUtf8ByteOrderMark.size(), out_) != kUtf8ByteOrderMark.size())
    WriteFailed(name_);
  if (!dialect_.Header) return;
  bool first = true;
  for (const PropertyColumn& c : PropertyColumns()) {
    if (!first) line_ += dialect_.Delimiter;
    first = false;
    Append(c.Name);
  }
  EndLine();
}

void CsvWriter::WriteRow(const std::vector<FieldValue>& row) {
  bool first = true;
  char number[24];
  for (const FieldValue& v : row) {
    if (!first) line_ += dialect_.Delimiter;
    first = false;
    switch (v.kind) {
      case FieldValue::Kind::Null: break;
      case FieldValue::Kind::Integer: {
        const auto r = std::to_chars(number, number + sizeof number, v.number);
        line_.append(number, r.ptr);
        break;
      }
      case FieldValue::Kind::Text:
        if (dialect_.FormulaGuard && NeedsFormulaGuard(v.text)) {
          Append(ApplyFormulaGuard(v.text));
          break;
        }
        Append(v.text);
        break;
      case FieldValue::Kind::Date: Append(v.text); break;
      case FieldValue::Kind::Real: AppendRealText(line_, v.real); break;
    }
  }
  EndLine();
}

void CsvWriter::Finish() {
  if (std::fflush(out_) != 0) WriteFailed(name_);
}

}  // namespace qv
