// FormItems: the items a configuration form is made of, on top of the form kit.
// An item is where a field is edited and what it accepts: a text item takes up
// to its width of typed characters, a number item a whole number within its
// bounds (asked again until one is), a flag item Y or N. Each is first offered
// with AskToEditField and left as it was unless the user answers Enter. A form
// is edited in passes over its items, repeated without repainting until help
// line 1 is answered with Enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/ShortString.h"
#include "platform/Keys.h"
#include "platform/TextScreen.h"
#include "setup/form/FormKit.h"

namespace qv {

// The column where the field's value begins (its label is the text left of
// it, up to the shade), and its row.
struct TextItem {
  int column;
  int row;
  int width;  // the most characters typed
};

struct NumberItem {
  int column;
  int row;
  int width;
  std::int32_t minimum;
  std::int32_t maximum;
};

struct FlagItem {
  int column;
  int row;
};

// A caption (or any text) written from (column, row) in the attribute in force.
void WriteAt(TextScreen& screen, int column, int row, std::string_view text);

// True when the user chose to edit the item and typed its new text, which is
// then in kit.EditBuffer (its first 30 characters in capitals in EditBufferUpper).
bool EditTextItem(FormKit& kit, const TextItem& item);

// The typed text, of which the field keeps what it can hold; a label's capital
// copy, when given, gets the capitals.
template <std::size_t N>
void EditTextItem(FormKit& kit, const TextItem& item, ShortString<N>& field) {
  if (EditTextItem(kit, item)) field = kit.EditBuffer.Text();
}
template <std::size_t N, std::size_t M>
void EditTextItem(FormKit& kit, const TextItem& item, ShortString<N>& field,
                  ShortString<M>& capitals) {
  if (!EditTextItem(kit, item)) return;
  field = kit.EditBuffer.Text();
  capitals = kit.EditBufferUpper.Text();
}

// The number accepted, or nullopt when the user chose not to edit the item.
// An entry outside the bounds is refused by CheckRange and asked again.
std::optional<std::int32_t> EditNumberItem(FormKit& kit, const NumberItem& item);

// The field receives only a value within the bounds, which must fit its type.
template <class Field>
void EditNumberItem(FormKit& kit, const NumberItem& item, Field& field) {
  if (const std::optional<std::int32_t> value = EditNumberItem(kit, item))
    field = static_cast<Field>(*value);
}

void EditFlagItem(FormKit& kit, const FlagItem& item, char& flag);

// Runs `pass` over the form as it stands, then help line 1, again and again
// until the help line is answered with Enter.
template <class Pass>
void EditUntilEnterAtHelpLine(FormKit& kit, Pass&& pass) {
  do {
    pass();
    kit.ShowHelpLine(1);
  } while (kit.LastKey != Key::Enter);
}

}  // namespace qv
