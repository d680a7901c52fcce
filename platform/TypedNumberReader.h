// TypedNumberReader: the whole-number entry of the start screen. The user types
// a line, echoed at the cursor and edited with Backspace, and ends it with
// Enter; numbers are then taken from the typed text one after another, as the
// PC console's number read took them:
//   - blanks and line ends before a number are skipped (an empty line only
//     moves the cursor down, and another line is read);
//   - the number ends at the first blank or at the end of the line; the rest of
//     the line stays for the next read;
//   - a number is an optional sign, then decimal digits or "$" and hexadecimal
//     digits, within the signed 32-bit range; anything else is not a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace qv {

// The conversion of one blank-free piece of text: nullopt when it is not a
// whole number of the form above. The one parser of whole numbers: the form
// kit's edit lines are read with it too.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

class TypedNumberReader {
 public:
  // The longest line the console takes; further characters are not accepted.
  static constexpr std::size_t kMaxLineLength = 127;

  explicit TypedNumberReader(Console& console) : console_(console) {}

  // The next number typed, or nullopt when the next piece of text is not a
  // number (that piece is used up, so the following read goes on after it).
  std::optional<std::int32_t> ReadNumber();

 private:
  // Reads one typed line with echo; Enter ends it and moves to the next row.
  void ReadLine();
  void EraseLastCharacter();

  Console& console_;
  std::string line_;
  std::size_t pos_ = 0;
  bool lineOpen_ = false;  // line_ holds text not yet used up, up to its end
};

}  // namespace qv
