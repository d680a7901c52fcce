// CsvReader: strict CSV read into rows of fields kept in one buffer, without a string per cell.
//
// The dialect the export writes and spreadsheets save: fields between a
// delimiter, a field in double quotes may hold the delimiter, line ends and
// doubled quotes (one quote each); CR, LF and CRLF end a row alike and empty
// lines are no rows. Blanks are part of a field, at either end too. Strict: a
// quote inside an unquoted field, or anything but a delimiter, a line end or
// a second quote after the closing quote, stops the reading there.
//
// The text may come in pieces of any size; a row is complete once its line
// end is read (or at Finish). Completed rows are read through Rows() and
// Field() until Compact(), which keeps only the row being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CsvReader {
 public:
  // At most `widest` fields of a row are kept; a row with more is marked
  // (TooWideLine) and its further fields are dropped.
  CsvReader(char delimiter, std::size_t widest);

  struct Row {
    std::uint64_t line = 0;   // the line its first field ended on
    std::size_t first = 0;    // its first field in the field table
    std::size_t count = 0;    // its fields
  };

  // Reads `text`, whose first byte is on line `line`; each LF read moves the
  // line on for the fields that end after it. Returns the bytes read: all of
  // `text`, or as far as the quote that made it no CSV (then Failed()).
  std::size_t Parse(std::string_view text, std::uint64_t line);
  // The end of the input: false when a quoted field is left open, else the
  // last row (one not ended by a line end) is completed.
  bool Finish(std::uint64_t line);
  bool Failed() const { return failed_; }

  const std::vector<Row>& Rows() const { return rows_; }
  std::string_view Field(std::size_t i) const {
    return {bytes_.data() + starts_[i], static_cast<std::size_t>(ends_[i] - starts_[i])};
  }
  // The bytes of `count` (at least one) fields from field `first` on, and
  // what lies between them.
  std::string_view Span(std::size_t first, std::size_t count) const {
    return {bytes_.data() + starts_[first], static_cast<std::size_t>(ends_[first + count - 1] - starts_[first])};
  }
  // All the bytes the fields are in, and where field `i` begins in them.
  std::string_view Bytes() const { return bytes_; }
  std::size_t FieldStart(std::size_t i) const { return starts_[i]; }
  // The completed rows are dropped; the row being read is kept.
  void Compact();

  // The row being read: its fields so far and the line of its first.
  std::size_t PendingFields() const { return starts_.size() - rowFirst_; }
  std::uint64_t PendingLine() const { return rowLine_; }
  // The bytes of the field being read so far (a closing quote not yet known
  // to close it counts too).
  std::size_t PendingBytes() const { return bytes_.size() - entry_ + (state_ == State::QuoteInQuoted ? 1 : 0); }
  // The line of the first row with more than `widest` fields, 0 if none.
  std::uint64_t TooWideLine() const { return tooWideLine_; }

 private:
  enum class State : std::uint8_t { RowNotBegun, FieldNotBegun, Unquoted, Quoted, QuoteInQuoted };
  void EndField(std::uint64_t line);
  const char* FindUnquotedEnd(const char* p, const char* end) const;
  void EndRow();

  char delimiter_;
  std::size_t widest_;
  State state_ = State::RowNotBegun;
  bool failed_ = false;
  std::string bytes_;              // the fields' bytes, the one being read last
  std::size_t entry_ = 0;          // where the field being read begins in bytes_
  std::vector<std::uint32_t> starts_, ends_;  // every kept field
  std::vector<Row> rows_;          // completed rows
  std::size_t rowFirst_ = 0;       // the row being read: its first field
  std::uint64_t rowLine_ = 0;
  std::uint64_t tooWideLine_ = 0;
  unsigned char special_[256] = {};  // what ends a run of plain bytes, by state
};

}  // namespace qv
