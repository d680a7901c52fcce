// The printer driver stage: the printout message, the six printer codes, the
// eject flag, the left margin, the currency symbol, the unit of area and the
// two page lengths, edited in Config on one form. The unit of area lives here
// because the data checking stage takes its floor-area bounds from it.
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/ConfigFormItems.h"
#include "setup/SetupSession.h"

namespace qv {
namespace {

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

void EditPrinterItems(FormKit& kit, ConfigRecord& c) {
  using namespace printer_form;
  EditTextItem(kit, kPrintoutMessage, c.PrintoutMessage);
  EditTextItem(kit, kPrnReset, c.PrnReset);
  EditTextItem(kit, kPrnNlqOn, c.PrnNlqOn);
  EditTextItem(kit, kPrnUnderlineOn, c.PrnUnderlineOn);
  EditTextItem(kit, kPrnUnderlineOff, c.PrnUnderlineOff);
  EditTextItem(kit, kPrnEnlargedOn, c.PrnEnlargedOn);
  EditTextItem(kit, kPrnEnlargedOff, c.PrnEnlargedOff);
  EditFlagItem(kit, kEjectAfterPrint, c.EjectAfterPrint);
  EditNumberItem(kit, kLeftMargin, c.LeftMargin);
  EditTextItem(kit, kCurrencySymbol, c.CurrencySymbol);
  EditFlagItem(kit, kMetricAreas, c.MetricAreas);
  EditNumberItem(kit, kClientPageLength, c.ClientPageLength);
  EditNumberItem(kit, kInternalPageLength, c.InternalPageLength);
}

}  // namespace

void PrinterDriverStage(SetupSession& s) {
  FormKit& kit = s.kit;
  kit.AskYesNoQuestion("Do you want to re-configure the printer driver etc. Y/N. ");
  if (kit.LastKey != 'Y') return;
  PaintPrinterForm(s);
  EditUntilEnterAtHelpLine(kit, [&] { EditPrinterItems(kit, s.Config); });
}

}  // namespace qv
