// FormKit: the operations every configuration screen is built from, with the kit's variables.
#include "setup/form/FormKit.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/Tables.h"
#include "platform/Keys.h"
#include "platform/TypedNumberReader.h"

namespace qv {

namespace {

constexpr int kPromptRow = 24;
constexpr int kMessageRow = 25;
constexpr int kFormCells = 22 * TextScreen::kColumns;  // rows 1 to 22
constexpr int kMaxEditLength = 65;                     // capacity of EditBuffer

constexpr std::string_view kEditPrompt =
    "To edit this item Press Enter, any other key moves to next item";
constexpr std::string_view kEditLinePrompt =
    "Press Enter to Finish your entry and Backspace to Edit it";
constexpr std::string_view kAnyKeyPrompt = "Press any key to continue";
constexpr std::string_view kContinuePrompt = "Press any key to Continue";

// The waiting loops re-place the cursor on every pass, as the PC did; moving it
// only when it is elsewhere keeps an idle wait from touching the screen, so a
// backend has nothing to send.
void PlaceCursor(TextScreen& screen, int column, int row) {
  if (screen.WhereX() != column || screen.WhereY() != row) screen.GotoXY(column, row);
}

void ClearRow(TextScreen& screen, int row) {
  screen.GotoXY(1, row);
  screen.ClrEol();
}

// True when the cells from (column, row) on hold `text` in `attr`.
bool ShowsText(const TextScreen& screen, int column, int row, std::string_view text,
               std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    if (screen.CharAt(c, row) != static_cast<std::uint8_t>(text[i]) ||
        screen.AttrAt(c, row) != attr)
      return false;
  }
  return true;
}

// The number typed into an edit line: leading blanks, then a whole number
// running to the end of the text. False for anything else.
bool ConvertNumber(std::string_view text, std::int32_t& value) {
  const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
  const std::optional<std::int32_t> number = ParseWholeNumber(text.substr(start));
  if (!number) return false;
  value = *number;
  return true;
}

}  // namespace

void FormKit::Beep() {
  console_.Sound(560);
  console_.Delay(200);
  console_.NoSound();
}

void FormKit::SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  screen_.SetCursorShape(startLine, endLine);
}

void FormKit::InvertField(int column, int row, int count) {
  // Highlighting inverts all eight bits on the grey and monochrome screens;
  // on the colour screen the blink bit is kept, so the label does not flash.
  const std::uint8_t mask = HighlightRule == 15 ? 0xFF : 0x7F;
  for (int i = 0; i < count; ++i) {
    screen_.GotoXY(column + i, row);
    const std::uint8_t ch = screen_.CharAtCursor();
    const std::uint8_t attr = screen_.AttrAtCursor();
    screen_.GotoXY(column + i, row);
    screen_.WriteCharAttr(ch, static_cast<std::uint8_t>(attr ^ mask), 1);
  }
}

void FormKit::PaintForm() {
  console_.PortOut(0x3D9, 1);  // blue border on a colour adapter
  screen_.GotoXY(1, 1);
  screen_.WriteCharAttr(ShadeChar, NormalAttr, kFormCells);
}

void FormKit::AskToEditField(int column, int row) {
  // The label runs left and the value right up to the nearest shade cell. Both
  // scans stop at the edge of the row as well: a field without shade beside it
  // would otherwise send the cursor off the screen, where it cannot go, and the
  // scan would never end.
  int labelLength = 0;
  for (int c = column - 1; c >= 1; --c) {
    screen_.GotoXY(c, row);
    if (screen_.CharAtCursor() == ShadeChar) break;
    ++labelLength;
  }
  std::string current = ":";
  for (int c = column; c <= TextScreen::kColumns; ++c) {
    screen_.GotoXY(c, row);
    const std::uint8_t ch = screen_.CharAtCursor();
    if (ch == ShadeChar) break;
    current.push_back(static_cast<char>(ch));
  }

  InvertField(column - labelLength, row, labelLength);
  screen_.SetTextAttr(NormalAttr);
  screen_.GotoXY(7, kPromptRow);
  screen_.ClrEol();
  screen_.GotoXY(1, kPromptRow);
  screen_.Write(kEditPrompt);

  const int waitColumn = screen_.WhereX();
  const int waitRow = screen_.WhereY();
  while (!console_.KeyPressed()) PlaceCursor(screen_, waitColumn, waitRow);
  std::uint8_t key = console_.ReadKey();
  if (key == 0) console_.ReadKey();  // an extended key is taken whole, and is not Enter

  ClearRow(screen_, kPromptRow);
  InvertField(column - labelLength, row, labelLength);

  if (key == Key::Enter) {
    EditAnswer = 'Y';
    // The current value is shown under the field, its colon under the last
    // label cell, as a reminder while the new one is typed over the old.
    screen_.SetTextAttr(FieldAttr);
    screen_.GotoXY(std::max(column - 1, 1), row + 1);  // a field in column 1 has no label cell
    screen_.Write(current);
    screen_.SetTextAttr(NormalAttr);
  } else {
    EditAnswer = 'N';
  }
}

void FormKit::EditLine(int column, int row, int maxLength) {
  // EditLength never passes what EditBuffer can hold, so the two stay in step.
  maxLength = std::clamp(maxLength, 1, kMaxEditLength);
  EditLength = 0;
  EditBuffer = "";
  EditBufferUpper = "";

  screen_.SetTextAttr(NormalAttr);
  screen_.GotoXY(column, row);
  screen_.Write(std::string(static_cast<std::size_t>(maxLength), ' '));
  screen_.GotoXY(10, kPromptRow);
  screen_.Write(kEditLinePrompt);

  bool finished = false;
  while (!finished) {
    PlaceCursor(screen_, column + EditLength, row);
    if (screen_.CursorStart() != 0 || screen_.CursorEnd() != 7) SetCursorShape(0, 7);
    if (console_.KeyPressed()) {
      LastKey = console_.ReadKey();
      const std::uint8_t upper = UpCase(LastKey);
      if (LastKey == 0) {
        console_.ReadKey();  // the second code of a key without a character
        Beep();
      } else if (LastKey == Key::Enter) {
        finished = true;
      } else if (LastKey == Key::Backspace) {
        if (EditLength > 0) {
          --EditLength;
          screen_.GotoXY(column + EditLength, row);
          screen_.WriteChar(' ');
          EditBuffer = EditBuffer.Text().substr(0, EditLength);
          // The upper-case copy holds the first 30 characters only; it loses a
          // character only when that character was one of them.
          if (EditBufferUpper.Length() > EditLength)
            EditBufferUpper = EditBufferUpper.Text().substr(0, EditLength);
        } else {
          Beep();
        }
      } else if (LastKey == kIgnoredKey) {
        // ignored
      } else {
        screen_.WriteChar(LastKey);
        EditBuffer.Append(static_cast<char>(LastKey));
        EditBufferUpper.Append(static_cast<char>(upper));  // keeps its first 30
        ++EditLength;
      }
    }
    if (EditLength == maxLength) finished = true;
  }
  // LastKey is left at 255 (no answer), whatever key ended the entry.
  LastKey = kIgnoredKey;

  ClearRow(screen_, kPromptRow);
  if (UnderlineAfterEdit && row < TextScreen::kRows) {
    // Removes the old value that AskToEditField showed under the field. The
    // row is filled in one piece, so that filling row 25 cannot scroll the
    // screen; the cursor then goes where writing the row would have left it.
    screen_.GotoXY(1, row + 1);
    screen_.WriteCharAttr(ShadeChar, NormalAttr, TextScreen::kColumns);
    screen_.GotoXY(1, row + 2);
  }
}

void FormKit::CheckRange(std::int32_t minimum, std::int32_t maximum) {
  ValueOk = true;
  if (!ConvertNumber(EditBuffer.Text(), CheckedValue)) {
    CheckedValue = 0;
    ShowMessage(9);  // "Numbers Only Please !"
    ValueOk = false;
    return;
  }
  if (minimum <= CheckedValue && CheckedValue <= maximum) return;

  Beep();
  const std::string rangeMessage = "         Value out of Range : Minimum = " +
                                   std::to_string(minimum) + ", Maximum = " + std::to_string(maximum);
  auto showBoth = [&] {
    screen_.SetTextAttr(MessageAttr);
    screen_.GotoXY(1, kMessageRow);
    screen_.Write(rangeMessage);
    screen_.SetTextAttr(NormalAttr);
    screen_.GotoXY(25, kPromptRow);
    screen_.Write(kAnyKeyPrompt);
  };
  showBoth();
  const int waitColumn = screen_.WhereX();
  const int waitRow = screen_.WhereY();
  while (!console_.KeyPressed()) {
    // Both texts are kept on screen while the user reads them; they are
    // written again only if something has overwritten them.
    if (!ShowsText(screen_, 1, kMessageRow, rangeMessage, MessageAttr) ||
        !ShowsText(screen_, 25, kPromptRow, kAnyKeyPrompt, NormalAttr))
      showBoth();
    PlaceCursor(screen_, waitColumn, waitRow);
  }
  screen_.SetTextAttr(NormalAttr);
  ClearRow(screen_, kPromptRow);
  ClearRow(screen_, kMessageRow);
  LastKey = console_.ReadKey();  // only the first code of an extended key
  ValueOk = false;
}

void FormKit::ShowMessage(int n) {
  Beep();
  screen_.SetTextAttr(MessageAttr);
  screen_.GotoXY(1, kMessageRow);
  screen_.Write(MessageTableEntry(n));
  screen_.SetTextAttr(NormalAttr);
  ClearRow(screen_, kPromptRow);
  screen_.GotoXY(28, kPromptRow);
  screen_.Write(kContinuePrompt);
  screen_.ClrEol();
  LastKey = console_.ReadKey();  // only the first code of an extended key
  ClearRow(screen_, kPromptRow);
  ClearRow(screen_, kMessageRow);
}

void FormKit::ShowHelpLine(int n) {
  screen_.SetTextAttr(NormalAttr);
  screen_.GotoXY(1, kPromptRow);
  screen_.Write(HelpLineTableEntry(n));
  Beep();
  // For an extended key only the 0 is read; its second code waits for the
  // next read, as it did on the PC.
  LastKey = console_.ReadKey();
  ClearRow(screen_, kPromptRow);
}

void FormKit::AskYesNoQuestion(std::string_view question) {
  screen_.ClrScr();
  do {
    screen_.GotoXY(12, 12);
    screen_.Write(question);
    LastKey = UpCase(console_.ReadKey());
  } while (LastKey != 'Y' && LastKey != 'N');
}

void FormKit::EditYesNoFlag(char& flag, int column, int row) {
  do {
    screen_.GotoXY(column, row);
    const std::uint8_t key = UpCase(console_.ReadKey());
    flag = static_cast<char>(key);
    screen_.WriteChar(key);  // a rejected key is echoed too, and overwritten by the next
  } while (flag != 'Y' && flag != 'N');
  // Removes the colon and old value that AskToEditField showed under the flag.
  screen_.GotoXY(std::max(column - 1, 1), row + 1);
  screen_.Write(std::string(2, static_cast<char>(ShadeChar)));
}

}  // namespace qv
