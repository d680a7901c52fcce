// CsvReader: strict CSV read into rows of fields kept in one buffer, without a string per cell.
#include "qvdata/CsvReader.h"

#include <bit>
#include <cstring>

namespace qv {

namespace {

constexpr unsigned char kEndsUnquoted = 1;  // the delimiter, a quote, CR or LF
constexpr unsigned char kEndsQuoted = 2;    // a quote

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// The lowest byte of `word` that is zero has the high bit of its own byte
// set in the result (bytes above it may have theirs set too).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }

}  // namespace

// The first delimiter, quote, CR or LF from `p` on, else `end`: eight bytes
// at a time, as a field is a few bytes long.
const char* CsvReader::FindUnquotedEnd(const char* p, const char* end) const {
  const std::uint64_t delimiters = kOnes * static_cast<unsigned char>(delimiter_);
  while (std::endian::native == std::endian::little && end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    const std::uint64_t found = ZeroBytes(word ^ delimiters) | ZeroBytes(word ^ (kOnes * '"')) |
                                ZeroBytes(word ^ (kOnes * '\r')) | ZeroBytes(word ^ (kOnes * '\n'));
    if (found != 0) {
      // The lowest marked byte is a true one, as the bytes are in memory order.
      return p + (__builtin_ctzll(found) / 8);
    }
    p += 8;
  }
  while (p < end && (special_[static_cast<unsigned char>(*p)] & kEndsUnquoted) == 0) ++p;
  return p;
}

CsvReader::CsvReader(char delimiter, std::size_t widest) : delimiter_(delimiter), widest_(widest) {
  for (const char c : {delimiter, '"', '\r', '\n'}) special_[static_cast<unsigned char>(c)] |= kEndsUnquoted;
  special_[static_cast<unsigned char>('"')] |= kEndsQuoted;
}

void CsvReader::EndField(std::uint64_t line) {
  if (PendingFields() == 0) rowLine_ = line;
  if (PendingFields() == widest_) {
    // Fields past the widest row are not kept: the row can only be refused.
    if (tooWideLine_ == 0) tooWideLine_ = rowLine_;
    bytes_.resize(entry_);
  } else {
    starts_.push_back(static_cast<std::uint32_t>(entry_));
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    entry_ = bytes_.size();
  }
  state_ = State::FieldNotBegun;
}

void CsvReader::EndRow() {
  rows_.push_back(Row{rowLine_, rowFirst_, starts_.size() - rowFirst_});
  rowFirst_ = starts_.size();
  state_ = State::RowNotBegun;
}

std::size_t CsvReader::Parse(std::string_view text, std::uint64_t line) {
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = begin + text.size();
  const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  while (p < end) {
    const char c = *p;
    switch (state_) {
      case State::RowNotBegun:
      case State::FieldNotBegun:
        ++p;
        if (isLineEnd(c)) {
          // An empty line is no row; after a delimiter it ends the row's last, empty field.
          if (state_ == State::FieldNotBegun) {
            EndField(line);
            EndRow();
          }
        } else if (c == delimiter_) {
          EndField(line);
        } else if (c == '"') {
          state_ = State::Quoted;
        } else {
          bytes_.push_back(c);
          state_ = State::Unquoted;
        }
        break;
      case State::Unquoted: {
        const char* run = FindUnquotedEnd(p, end);
        bytes_.append(p, static_cast<std::size_t>(run - p));
        p = run;
        if (p == end) break;
        const char s = *p;
        if (s == '"') {
          failed_ = true;  // a quote inside a field not begun with one
          return static_cast<std::size_t>(p - begin);
        }
        ++p;
        EndField(line);
        if (s != delimiter_) EndRow();
        break;
      }
      case State::Quoted: {
        const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        const char* run = quote != nullptr ? static_cast<const char*>(quote) : end;
        bytes_.append(p, static_cast<std::size_t>(run - p));
        p = run;
        if (p == end) break;
        ++p;
        state_ = State::QuoteInQuoted;
        break;
      }
      case State::QuoteInQuoted:
        if (c == '"') {
          // Two quotes: one quote of the text.
          ++p;
          bytes_.push_back('"');
          state_ = State::Quoted;
        } else if (c == delimiter_) {
          ++p;
          EndField(line);
        } else if (isLineEnd(c)) {
          ++p;
          EndField(line);
          EndRow();
        } else {
          failed_ = true;  // something after the closing quote
          return static_cast<std::size_t>(p - begin);
        }
        break;
    }
  }
  return text.size();
}

bool CsvReader::Finish(std::uint64_t line) {
  if (state_ == State::Quoted) return false;
  if (state_ != State::RowNotBegun) {
    EndField(line);
    EndRow();
  }
  return true;
}

void CsvReader::Compact() {
  const std::size_t from = PendingFields() > 0 ? starts_[rowFirst_] : entry_;
  bytes_.erase(0, from);
  entry_ -= from;
  starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(rowFirst_));
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(rowFirst_));
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    starts_[i] -= static_cast<std::uint32_t>(from);
    ends_[i] -= static_cast<std::uint32_t>(from);
  }
  rowFirst_ = 0;
  rows_.clear();
}

}  // namespace qv
