// JsonlWriter: the export as JSON Lines, one JSON object per property and line.
#include "qvdata/JsonlWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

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
// The most characters a JSON string of `size` bytes takes: every byte may
// become \u00XX, plus the two quotes.
constexpr std::size_t StringRoom(std::size_t size) { return 6 * size + 2; }

// The most characters a value takes after its key ("null" for a null).
std::size_t ValueRoom(const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Null: return 4;
    case FieldValue::Kind::Integer: return kNumberRoom;
    case FieldValue::Kind::Real: return kRealRoom;
    default: return StringRoom(v.text.size());
  }
}

constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;

constexpr bool HasByte(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

bool NeedsEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Whether `text` holds a character that a JSON string escapes: a quote, a
// backslash or a control character; eight bytes at a time while none is
// there.
bool HasEscapes(std::string_view text) {
  std::size_t i = 0;
  for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
    std::memcpy(&w, text.data() + i, 8);
    if ((((w - kOnes * 0x20) & ~w & kHighBits) != 0) || HasByte(w, '"') || HasByte(w, '\\')) break;
  }
  for (; i < text.size(); ++i)
    if (NeedsEscape(text[i])) return true;
  return false;
}

// Writes `text` as a JSON string at `at`, which has StringRoom(text.size())
// characters; where it ends. A text that needs no escape is its own JSON
// string between quotes; any other goes through the JSON library.
char* PutString(char* at, const std::string& text) {
  // A third of the texts are one character (the flags): kept without a call.
  if (text.size() == 1 && !NeedsEscape(text[0])) {
    at[0] = '"';
    at[1] = text[0];
    at[2] = '"';
    return at + 3;
  }
  if (HasEscapes(text)) {
    const std::string escaped = nlohmann::json(text).dump();
    return std::copy_n(escaped.data(), escaped.size(), at);
  }
  *at++ = '"';
  at = std::copy_n(text.data(), text.size(), at);
  *at++ = '"';
  return at;
}

// Writes `value` as AppendRealText does at `at`, which has kRealRoom
// characters; where it ends.
char* PutReal(char* at, double value) {
  char text[kRealRoom];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::copy(text, r.ptr, at);
}

}  // namespace

JsonlWriter::JsonlWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {
  for (const PropertyColumn& c : PropertyColumns()) {
    keys_.push_back(nlohmann::json(c.Name).dump() + ":");
    // Each key also in a slot of its own, a comma before it, copied whole.
    Slot slot{};
    const std::string member = "," + keys_.back();
    slot.size = member.size() <= sizeof slot.text ? member.size() : 0;
    if (slot.size != 0) std::memcpy(slot.text, member.data(), member.size());
    slots_.push_back(slot);
  }
}

void JsonlWriter::WriteOut() {
  if (used_ != 0 && std::fwrite(batch_.data(), 1, used_, out_) != used_) WriteFailed(name_);
  used_ = 0;
}

std::size_t JsonlWriter::TextRoom(const std::vector<FieldValue>& row) const {
  // The longest form the row can take, so that the members are written
  // without a check each.
  std::size_t room = 3 + sizeof(Slot::text);  // {, } and the line end; a slot copied whole at the end
  for (std::size_t i = 0; i < row.size(); ++i) room += 1 + keys_[i].size() + ValueRoom(row[i]);
  return room;
}

char* JsonlWriter::ComposeText(const std::vector<FieldValue>& row, char* at) const {
  *at++ = '{';
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0 && slots_[i].size != 0) {
      // A copy of a fixed size, made without a call: the room counted a slot.
      std::memcpy(at, slots_[i].text, sizeof slots_[i].text);
      at += slots_[i].size;
    } else {
      if (i != 0) *at++ = ',';
      at = std::copy_n(keys_[i].data(), keys_[i].size(), at);
    }
    const FieldValue& v = row[i];
    switch (v.kind) {
      case FieldValue::Kind::Null:
        at = std::copy_n("null", 4, at);
        break;
      case FieldValue::Kind::Integer: at = std::to_chars(at, at + kNumberRoom, v.number).ptr; break;
      case FieldValue::Kind::Text:
      case FieldValue::Kind::Date: at = PutString(at, v.text); break;
      case FieldValue::Kind::Real: at = PutReal(at, v.real); break;
    }
  }
  *at++ = '}';
  *at++ = '\n';
  return at;
}

void JsonlWriter::WriteRow(const std::vector<FieldValue>& row) {
  const std::size_t room = TextRoom(row);
  if (batch_.size() - used_ < room) {
    WriteOut();
    if (batch_.size() < room) batch_.resize(std::max(room, 2 * kBatch));
  }
  char* const start = batch_.data() + used_;
  used_ += static_cast<std::size_t>(ComposeText(row, start) - start);
  if (used_ >= kBatch) WriteOut();
}

void JsonlWriter::WriteText(std::string_view rows) {
  if (rows.size() >= kBatch) {
    // Already a batch of its own, after the rows held before it.
    WriteOut();
    if (std::fwrite(rows.data(), 1, rows.size(), out_) != rows.size()) WriteFailed(name_);
    return;
  }
  if (batch_.size() - used_ < rows.size()) WriteOut();
  if (batch_.size() < 2 * kBatch) batch_.resize(2 * kBatch);
  std::memcpy(batch_.data() + used_, rows.data(), rows.size());
  used_ += rows.size();
  if (used_ >= kBatch) WriteOut();
}

void JsonlWriter::Finish() {
  WriteOut();
  if (std::fflush(out_) != 0) WriteFailed(name_);
}

}  // namespace qv
