// FormKit: the operations every configuration screen is built from, with the
// kit's shared variables and the colour scheme. The kit keeps no description of
// a form: a caller names the position where a field's value begins, and the kit
// finds the label and the current text by reading the screen back, left and
// right of that position, up to the nearest shade cell. Results are left in the
// shared variables (EditBuffer, EditAnswer, CheckedValue, ValueOk, LastKey).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/ShortString.h"
#include "platform/Console.h"

namespace qv {

inline constexpr std::uint8_t ShadeChar = 176;
// The key EditLine passes over, and the value LastKey is left at after an entry.
inline constexpr std::uint8_t kIgnoredKey = 255;

// The characters EditLine stores when they are typed: every byte but 0 (the
// first code of a key without a character), Backspace, Enter and the ignored 255.
constexpr bool LineEditorTakes(std::uint8_t c) {
  return c != 0 && c != 8 && c != 13 && c != kIgnoredKey;
}

class FormKit {
 public:
  explicit FormKit(Console& console) : console_(console), screen_(console.Screen()) {}

  Console& console() { return console_; }
  TextScreen& screen() { return screen_; }

  // Shared variables.
  ShortString<65> EditBuffer;
  ShortString<30> EditBufferUpper;
  std::uint8_t EditLength = 0;
  std::uint8_t LastKey = 0;
  char EditAnswer = 'N';
  std::int32_t CheckedValue = 0;
  bool ValueOk = false;
  bool UnderlineAfterEdit = false;

  // Colour scheme, set once by the setup run (start-up values until then).
  std::uint8_t NormalAttr = 0x07;
  std::uint8_t FieldAttr = 0x70;
  std::uint8_t MessageAttr = 0x70;
  std::uint8_t HighlightRule = 0x0F;

  void Beep();
  void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);
  void InvertField(int column, int row, int count);
  void PaintForm();
  void AskToEditField(int column, int row);
  void EditLine(int column, int row, int maxLength);
  void CheckRange(std::int32_t minimum, std::int32_t maximum);
  void ShowMessage(int n);
  void ShowHelpLine(int n);
  void AskYesNoQuestion(std::string_view question);
  void EditYesNoFlag(char& flag, int column, int row);

 private:
  Console& console_;
  TextScreen& screen_;
};

// Letters a to z made upper case; every other byte unchanged.
inline std::uint8_t UpCase(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace qv
