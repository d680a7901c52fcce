#include "qvdata/CsvWriter.h"

#include <csv.h>

#include <charconv>

#include "platform/DosError.h"

namespace qv {

namespace {

bool NeedsQuotes(std::string_view text) {
  for (const char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void AppendField(std::string& line, std::string& quoted, std::string_view text) {
  if (!NeedsQuotes(text)) {
    line += text;
    return;
  }
  // Every character may double, plus the two quotes around.
  quoted.resize(text.size() * 2 + 2);
  const std::size_t n = csv_write(quoted.data(), quoted.size(), text.data(), text.size());
  line.append(quoted.data(), n);
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string line, quoted;
  AppendField(line, quoted, text);
  return line;
}

CsvWriter::CsvWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {}

void CsvWriter::EndLine() {
  line_ += '\n';
  if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) throw DosError(kDiskWriteError, name_);
  line_.clear();
}

void CsvWriter::BeginTable(DatabaseNo) {
  line_.clear();
  bool first = true;
  for (const PropertyColumn& c : PropertyColumns()) {
    if (!first) line_ += ',';
    first = false;
    AppendField(line_, quoted_, c.Name);
  }
  EndLine();
}

void CsvWriter::WriteRow(const std::vector<FieldValue>& row) {
  bool first = true;
  char number[24];
  for (const FieldValue& v : row) {
    if (!first) line_ += ',';
    first = false;
    switch (v.kind) {
      case FieldValue::Kind::Null: break;
      case FieldValue::Kind::Integer: {
        const auto r = std::to_chars(number, number + sizeof number, v.number);
        line_.append(number, r.ptr);
        break;
      }
      case FieldValue::Kind::Text:
      case FieldValue::Kind::Date: AppendField(line_, quoted_, v.text); break;
    }
  }
  EndLine();
}

void CsvWriter::Finish() {
  if (std::fflush(out_) != 0) throw DosError(kDiskWriteError, name_);
}

}  // namespace qv
