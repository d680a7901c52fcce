// JsonlWriter: JSON Lines, one JSON object per property and line, its members
// the columns in their order; integers are numbers, texts and dates strings,
// a null is null. Every row names its database, so the rows of several
// databases share one stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qvdata/RowWriter.h"

namespace qv {

class JsonlWriter : public RowWriter {
 public:
  JsonlWriter(std::FILE* out, std::string name);
  void BeginTable(DatabaseNo) override {}
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override { WriteOut(); }
  bool ComposesText() const override { return true; }
  std::size_t TextRoom(const std::vector<FieldValue>& row) const override;
  char* ComposeText(const std::vector<FieldValue>& row, char* at) const override;
  void WriteText(std::string_view rows) override;
  void Finish() override;

 private:
  // Hands the rows held so far to the stream.
  void WriteOut();

  std::FILE* out_;
  std::string name_;
  std::vector<std::string> keys_;  // "\"record_no\":", made once
  struct Slot {
    char text[32];         // ",\"record_no\":"
    std::size_t size = 0;  // 0: longer than a slot
  };
  std::vector<Slot> slots_;
  std::vector<char> batch_;        // the rows not yet handed to the stream: used_ of them
  std::size_t used_ = 0;
};

}  // namespace qv
