// FormItems: the items a configuration form is made of, on top of the form kit.
#include "setup/form/FormItems.h"

namespace qv {

// The edit functions below first let the kit offer the field and go on only when EditAnswer is
// 'Y', so a declined item changes nothing.
void WriteAt(TextScreen& screen, int column, int row, std::string_view text) {
  screen.GotoXY(column, row);
  screen.Write(text);
}

bool EditTextItem(FormKit& kit, const TextItem& item) {
  kit.AskToEditField(item.column, item.row);
  if (kit.EditAnswer != 'Y') return false;
  kit.EditLine(item.column, item.row, item.width);
  return true;
}

std::optional<std::int32_t> EditNumberItem(FormKit& kit, const NumberItem& item) {
  kit.AskToEditField(item.column, item.row);
  if (kit.EditAnswer != 'Y') return std::nullopt;
  // EditLine empties its buffer each round, so a refused entry is retyped whole; with bounds 1 to
  // 12, 13 loops and 12 ends.
  do {
    kit.EditLine(item.column, item.row, item.width);
    kit.CheckRange(item.minimum, item.maximum);
  } while (!kit.ValueOk);
  return kit.CheckedValue;
}

void EditFlagItem(FormKit& kit, const FlagItem& item, char& flag) {
  kit.AskToEditField(item.column, item.row);
  if (kit.EditAnswer != 'Y') return;
  // The kit stores rejected keys in flag too, until Y or N.
  kit.EditYesNoFlag(flag, item.column, item.row);
}

}  // namespace qv
