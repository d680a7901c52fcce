#include "qvdata/JsonlWriter.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "qvdata/OutputFile.h"

namespace qv {

namespace {

// A text that needs no escape is its own JSON string between quotes; any
// other goes through the JSON library.
void AppendJsonString(std::string& out, const std::string& text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      out += nlohmann::json(text).dump();
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace

JsonlWriter::JsonlWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {
  for (const PropertyColumn& c : PropertyColumns()) keys_.push_back(nlohmann::json(c.Name).dump() + ":");
}

void JsonlWriter::WriteRow(const std::vector<FieldValue>& row) {
  line_.clear();
  line_ += '{';
  char number[24];
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) line_ += ',';
    line_ += keys_[i];
    const FieldValue& v = row[i];
    switch (v.kind) {
      case FieldValue::Kind::Null: line_ += "null"; break;
      case FieldValue::Kind::Integer: {
        const auto r = std::to_chars(number, number + sizeof number, v.number);
        line_.append(number, r.ptr);
        break;
      }
      case FieldValue::Kind::Text:
      case FieldValue::Kind::Date: AppendJsonString(line_, v.text); break;
      case FieldValue::Kind::Real: AppendRealText(line_, v.real); break;
    }
  }
  line_ += "}\n";
  if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) WriteFailed(name_);
}

void JsonlWriter::Finish() {
  if (std::fflush(out_) != 0) WriteFailed(name_);
}

}  // namespace qv
