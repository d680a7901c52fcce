// JsonlWriter: each row one JSON object a line, every text exactly as given, however long and wherever its escapes are.
#include "qvdata/JsonlWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qv {
namespace {

// A row of every column: the first text column gets `text`, the rest stay null.
std::vector<FieldValue> RowWith(const std::string& text, std::int64_t number) {
  std::vector<FieldValue> row(PropertyColumns().size());
  row[0] = {FieldValue::Kind::Text, 0, text};
  row[1] = {FieldValue::Kind::Integer, number, ""};
  row[2] = {FieldValue::Kind::Date, 0, "1988-03-06"};
  return row;
}

std::string Written(const std::vector<std::vector<FieldValue>>& rows) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  JsonlWriter writer(out, "test");
  writer.BeginTable(DatabaseNo::Rentals);
  for (const auto& r : rows) writer.WriteRow(r);
  writer.EndTable();
  writer.Finish();
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// What the JSON library writes for the same row.
std::string LibraryLine(const std::vector<FieldValue>& row) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string& key = PropertyColumns()[i].Name;
    switch (row[i].kind) {
      case FieldValue::Kind::Null: o[key] = nullptr; break;
      case FieldValue::Kind::Integer: o[key] = row[i].number; break;
      default: o[key] = row[i].text; break;
    }
  }
  return o.dump() + "\n";
}

TEST(JsonlWriter, EveryCharacterToEscapeIsFoundAtEveryPlace) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<char> specials = {'"', '\\', '\x7F'};
  for (int c = 0; c < 0x20; ++c) specials.push_back(static_cast<char>(c));
  for (const char special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text = letters.substr(0, 20);
      text[at] = special;
      const auto row = RowWith(text, -9223372036854775807 - 1);
      const std::string line = Written({row});
      EXPECT_EQ(line, LibraryLine(row)) << "character " << int(special) << " at " << at;
      EXPECT_EQ(nlohmann::json::parse(line)["database"], text);
    }
  }
  // A text of one character, the most common, and every character alone.
  for (int c = 0; c < 128; ++c) {
    const auto row = RowWith(std::string(1, static_cast<char>(c)), c);
    EXPECT_EQ(Written({row}), LibraryLine(row)) << "character " << c;
  }
  const auto utf8 = RowWith("caf\xC3\xA9 \xE2\x94\x80", 5);
  EXPECT_EQ(Written({utf8}), LibraryLine(utf8));
}

TEST(JsonlWriter, RowsLongerThanItsBatchComeOutWholeAndInOrder) {
  std::vector<std::vector<FieldValue>> rows;
  std::string expected;
  for (int r = 0; r < 300; ++r) {
    rows.push_back(RowWith(std::string(400 + 3 * r, static_cast<char>('a' + r % 26)) + "\"\n", r));
    expected += LibraryLine(rows.back());
  }
  EXPECT_EQ(Written(rows), expected);
  EXPECT_EQ(Written({}), "");
}

// A null takes more room than an empty text, a fraction more than a whole
// number: rows of nothing but those, many batches of them, come out whole.
TEST(JsonlWriter, RowsOfNullsAndFractionsComeOutWhole) {
  std::vector<std::vector<FieldValue>> rows;
  std::string expected;
  for (int r = 0; r < 3000; ++r) {
    std::vector<FieldValue> row(PropertyColumns().size());
    if (r % 2 == 1)
      for (auto& v : row) v = {FieldValue::Kind::Real, 0, "", -1.2345678901234567e-300 * (r + 1)};
    rows.push_back(row);
    // A fraction is written as AppendRealText writes it.
    std::string line = "{";
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += (i == 0 ? "\"" : ",\"") + PropertyColumns()[i].Name + "\":";
      if (row[i].kind == FieldValue::Kind::Null) line += "null";
      else AppendRealText(line, row[i].real);
    }
    expected += line + "}\n";
  }
  EXPECT_EQ(Written(rows), expected);
}

}  // namespace
}  // namespace qv
