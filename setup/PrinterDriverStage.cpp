// The printer driver stage: the printout message, the six printer codes, the
// eject flag, the left margin, the currency symbol, the unit of area and the
// two page lengths, edited in Config on one form. The unit of area lives here
// because the data checking stage takes its floor-area bounds from it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Keys.h"
#include "setup/SetupSession.h"

namespace qv {
namespace {


void WriteAt(TextScreen& screen, int column, int row, std::string_view text) {
  screen.GotoXY(column, row);
  screen.Write(text);
}

template <std::size_t N>
void EditText(FormKit& kit, int column, int row, int width, ShortString<N>& field) {
  kit.AskToEditField(column, row);
  if (kit.EditAnswer != 'Y') return;
  kit.EditLine(column, row, width);
  // Stored as typed; Assign keeps only what the field can hold.
  field.Assign(kit.EditBuffer.Text());
}

// A number is asked again until CheckRange accepts it, so the byte only ever
// receives a value within the bounds.
void EditNumber(FormKit& kit, int column, int row, int width, std::int32_t minimum,
                std::int32_t maximum, std::uint8_t& field) {
  kit.AskToEditField(column, row);
  if (kit.EditAnswer != 'Y') return;
  do {
    kit.EditLine(column, row, width);
    kit.CheckRange(minimum, maximum);
  } while (!kit.ValueOk);
  field = static_cast<std::uint8_t>(kit.CheckedValue);
}

void EditFlag(FormKit& kit, int column, int row, char& flag) {
  kit.AskToEditField(column, row);
  if (kit.EditAnswer != 'Y') return;
  kit.EditYesNoFlag(flag, column, row);
}

void PaintPrinterForm(SetupSession& s) {
  FormKit& kit = s.kit;
  TextScreen& screen = kit.screen();
  const ConfigRecord& c = s.Config;
  kit.PaintForm();
  screen.SetTextAttr(kit.NormalAttr);  // captions and values in the form's own colours
  const auto text = [](const auto& field) { return field.Text(); };
  const auto number = [](std::uint8_t value) { return std::to_string(value); };
  const auto flag = [](char value) { return std::string(1, value); };

  WriteAt(screen, 30, 4, "** PRINTER DRIVER **");
  // The caption ends in a space, so the message is painted from column 35.
  WriteAt(screen, 4, 9, "Message to Appear on Printout: " + text(c.PrintoutMessage));
  WriteAt(screen, 4, 11, "General Reset Code   :" + text(c.PrnReset));
  WriteAt(screen, 40, 11, "Set Near Letter Qual.:" + text(c.PrnNlqOn));
  WriteAt(screen, 4, 13, "Set Underline        :" + text(c.PrnUnderlineOn));
  WriteAt(screen, 40, 13, "Cancel Underline     :" + text(c.PrnUnderlineOff));
  WriteAt(screen, 4, 15, "Set Enlarged Charact :" + text(c.PrnEnlargedOn));
  WriteAt(screen, 40, 15, "Cancel Enlarged Char :" + text(c.PrnEnlargedOff));
  WriteAt(screen, 4, 17, "Eject after printing :" + flag(c.EjectAfterPrint));
  WriteAt(screen, 40, 17, "Size of Left Margin  :" + number(c.LeftMargin));
  WriteAt(screen, 4, 19, "Currency Symbol      :" + text(c.CurrencySymbol));
  WriteAt(screen, 40, 19, "Measure areas in metres Y/N :" + flag(c.MetricAreas));
  WriteAt(screen, 4, 21, "Client R. page length:" + number(c.ClientPageLength));
  WriteAt(screen, 40, 21, "Intrnl R. page length:" + number(c.InternalPageLength));
}

void EditPrinterItems(SetupSession& s) {
  FormKit& kit = s.kit;
  ConfigRecord& c = s.Config;
  // The message is edited from column 34, the space that ends its caption.
  EditText(kit, 34, 9, 45, c.PrintoutMessage);
  EditText(kit, 26, 11, 3, c.PrnReset);
  EditText(kit, 62, 11, 3, c.PrnNlqOn);
  EditText(kit, 26, 13, 3, c.PrnUnderlineOn);
  EditText(kit, 62, 13, 3, c.PrnUnderlineOff);
  EditText(kit, 26, 15, 3, c.PrnEnlargedOn);
  EditText(kit, 62, 15, 3, c.PrnEnlargedOff);
  EditFlag(kit, 26, 17, c.EjectAfterPrint);
  EditNumber(kit, 62, 17, 1, 0, 9, c.LeftMargin);
  EditText(kit, 26, 19, 4, c.CurrencySymbol);
  EditFlag(kit, 69, 19, c.MetricAreas);
  EditNumber(kit, 26, 21, 2, 66, 72, c.ClientPageLength);
  EditNumber(kit, 62, 21, 2, 48, 72, c.InternalPageLength);
}

}  // namespace

void PrinterDriverStage(SetupSession& s) {
  FormKit& kit = s.kit;
  kit.AskYesNoQuestion("Do you want to re-configure the printer driver etc. Y/N. ");
  if (kit.LastKey != 'Y') return;
  PaintPrinterForm(s);
  // The pass is repeated over the screen as it stands, without repainting,
  // until help line 1 is answered with Enter.
  do {
    EditPrinterItems(s);
    kit.ShowHelpLine(1);
  } while (kit.LastKey != Key::Enter);
}

}  // namespace qv
