// The data checking stage: the limits the main program applies to typed
// property data (floor area, the two variable numeric fields, rent, sale
// price), the number of district codes and the order of day and month, edited
// in Config on one form. Each limit is checked only against its own bounds.
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/ConfigFormItems.h"
#include "setup/SetupSession.h"

namespace qv {
namespace {

// The captions of rows 6 and 8 carry a variable field's label; the field
// columns behind them assume the label's full width.
constexpr std::size_t kLabelWidth = variable_fields_form::kLabelWidth;

// The label as the caption needs it: a label that was never filled up (a
// configuration not yet accepted in the variable fields stage) is padded here,
// on screen only, so that its value still stands where the field is edited.
std::string CaptionLabel(const ShortString<15>& label) {
  std::string text = label.Text();
  if (text.size() < kLabelWidth) text.append(kLabelWidth - text.size(), ' ');
  return text;
}

void PaintDataCheckForm(SetupSession& s) {
  FormKit& kit = s.kit;
  TextScreen& screen = kit.screen();
  const ConfigRecord& c = s.Config;
  kit.PaintForm();
  screen.SetTextAttr(kit.NormalAttr);  // captions and values in the form's own colours
  // Words are unsigned: a limit of 64000 shows as 64000.
  const auto word = [](std::uint16_t value) { return std::to_string(value); };
  const auto longint = [](std::int32_t value) { return std::to_string(value); };
  const std::string numeric1 = CaptionLabel(c.Numeric1Label);
  const std::string numeric2 = CaptionLabel(c.Numeric2Label);

  WriteAt(screen, 25, 2, "**  DATA CHECKING PARAMETERS **");
  WriteAt(screen, 4, 4, "Minimum Floor Area   :" + word(c.MinFloorArea));
  WriteAt(screen, 40, 4, "Maximum Floor Area   :" + word(c.MaxFloorArea));
  WriteAt(screen, 4, 6, "Minimum " + numeric1 + ":" + word(c.MinNumeric1));
  WriteAt(screen, 40, 6, "Maximum " + numeric1 + ":" + word(c.MaxNumeric1));
  WriteAt(screen, 4, 8, "Min. " + numeric2 + ":" + word(c.MinNumeric2));
  WriteAt(screen, 40, 8, "Max. " + numeric2 + ":" + word(c.MaxNumeric2));
  WriteAt(screen, 4, 10, "Minimum Rent         :" + longint(c.MinRent));
  WriteAt(screen, 40, 10, "Maximum Rent         :" + longint(c.MaxRent));
  WriteAt(screen, 4, 12, "Minimum Sale Price   :" + longint(c.MinSalePrice));
  WriteAt(screen, 40, 12, "Maximum Sale Price   :" + longint(c.MaxSalePrice));
  WriteAt(screen, 4, 14, "Maximum No. of District Codes :" + std::to_string(c.MaxDistricts));
  WriteAt(screen, 4, 16,
          "European Date format (day/month/year) :" + std::string(1, c.EuropeanDates));
}

void EditDataCheckItems(FormKit& kit, ConfigRecord& c) {
  using namespace data_check_form;
  // The unit may have been changed in the printer driver stage of this run.
  EditNumberItem(kit, MinFloorArea(c.MetricAreas), c.MinFloorArea);
  EditNumberItem(kit, MaxFloorArea(c.MetricAreas), c.MaxFloorArea);
  EditNumberItem(kit, kMinNumeric1, c.MinNumeric1);
  EditNumberItem(kit, kMaxNumeric1, c.MaxNumeric1);
  EditNumberItem(kit, kMinNumeric2, c.MinNumeric2);
  EditNumberItem(kit, kMaxNumeric2, c.MaxNumeric2);
  EditNumberItem(kit, kMinRent, c.MinRent);
  EditNumberItem(kit, kMaxRent, c.MaxRent);
  EditNumberItem(kit, kMinSalePrice, c.MinSalePrice);
  EditNumberItem(kit, kMaxSalePrice, c.MaxSalePrice);
  EditNumberItem(kit, kMaxDistricts, c.MaxDistricts);
  EditFlagItem(kit, kEuropeanDates, c.EuropeanDates);
}

}  // namespace

void DataCheckStage(SetupSession& s) {
  FormKit& kit = s.kit;
  kit.AskYesNoQuestion("Do you want to re-configure the data check variables Y/N. ");
  if (kit.LastKey != 'Y') return;
  PaintDataCheckForm(s);
  EditUntilEnterAtHelpLine(kit, [&] { EditDataCheckItems(kit, s.Config); });
}

}  // namespace qv
