// Temporary scaffolding.
#include "setup/form/FormKit.h"
namespace qv {
void FormKit::Beep() {}
void FormKit::SetCursorShape(std::uint8_t, std::uint8_t) {}
void FormKit::InvertField(int, int, int) {}
void FormKit::PaintForm() {}
void FormKit::AskToEditField(int, int) {}
void FormKit::EditLine(int, int, int) {}
void FormKit::CheckRange(std::int32_t, std::int32_t) {}
void FormKit::ShowMessage(int) {}
void FormKit::ShowHelpLine(int) {}
void FormKit::AskYesNoQuestion(std::string_view) {}
void FormKit::EditYesNoFlag(char&, int, int) {}
}  // namespace qv
