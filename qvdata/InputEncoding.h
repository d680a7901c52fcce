// InputEncoding: an import file written in another character set than UTF-8
// (a spreadsheet's Windows-1252 save, a Latin-1 or a PC code page 437 file),
// read as UTF-8 through glibc's iconv before the CSV or JSON parser sees it. A byte the
// character set does not define becomes U+FFFD, which no column accepts, so the
// row that holds it is refused by its line and column.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "qvdata/Finding.h"

namespace qv {

// Whether `text` is valid UTF-8.
bool IsUtf8(std::string_view text);

// The refusal of a cell that is not UTF-8 (`where` its line, `column` its
// name): its bytes shown with \xHH for those above 0x7F, and the --encoding
// that reads such a file.
Finding NotUtf8(std::string where, std::string column, std::string_view text);

// Throws std::invalid_argument when iconv does not know `encoding`.
void CheckEncoding(const std::string& encoding);

class Utf8Input {
 public:
  // Reads `in` (which stays open) as text in `encoding`, a name iconv knows
  // ("windows-1252", "cp437", "iso-8859-1"; "latin-1" is taken for latin1).
  // Throws std::invalid_argument for a name iconv does not know.
  Utf8Input(std::FILE* in, const std::string& encoding);
  ~Utf8Input();
  Utf8Input(const Utf8Input&) = delete;
  Utf8Input& operator=(const Utf8Input&) = delete;

  // The text as UTF-8, for reading; a failed read of `in` is a failed read here.
  std::FILE* Stream() const { return stream_; }

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  std::FILE* stream_ = nullptr;
};

}  // namespace qv
