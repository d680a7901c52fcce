// The data checking stage: the limits the main program applies to typed
// property data (floor area, the two variable numeric fields, rent, sale
// price), the number of district codes and the order of day and month, edited
// in Config on one form. Each limit is checked only against its own bounds.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Keys.h"
#include "setup/SetupSession.h"

namespace qv {
namespace {

constexpr std::int32_t kMetricFloorAreaLimit = 765;
constexpr std::int32_t kImperialFloorAreaLimit = 7650;
// The captions of rows 6 and 8 carry a variable field's label; the field
// columns behind them assume the label's full width.
constexpr std::size_t kLabelWidth = 15;

void WriteAt(TextScreen& screen, int column, int row, std::string_view text) {
  screen.GotoXY(column, row);
  screen.Write(text);
}

// The label as the caption needs it: a label that was never filled up (a
// configuration not yet accepted in the variable fields stage) is padded here,
// on screen only, so that its value still stands where the field is edited.
std::string CaptionLabel(const ShortString<15>& label) {
  std::string text = label.Text();
  if (text.size() < kLabelWidth) text.append(kLabelWidth - text.size(), ' ');
  return text;
}

// A number is asked again until CheckRange accepts it, so the field only ever
// receives a value within the bounds, which all fit its width. A maximum given
// as a function is fetched anew for every entry tested.
template <class Field, class Maximum>
void EditNumber(FormKit& kit, int column, int row, int width, std::int32_t minimum,
                Maximum maximum, Field& field) {
  kit.AskToEditField(column, row);
  if (kit.EditAnswer != 'Y') return;
  do {
    kit.EditLine(column, row, width);
    if constexpr (std::is_invocable_v<Maximum>) {
      kit.CheckRange(minimum, maximum());
    } else {
      kit.CheckRange(minimum, maximum);
    }
  } while (!kit.ValueOk);
  field = static_cast<Field>(kit.CheckedValue);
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

void EditDataCheckItems(SetupSession& s) {
  FormKit& kit = s.kit;
  ConfigRecord& c = s.Config;
  // The unit may have been changed in the printer driver stage of this run;
  // only the exact 'Y' means square metres.
  const auto floorAreaLimit = [&c] {
    return c.MetricAreas == 'Y' ? kMetricFloorAreaLimit : kImperialFloorAreaLimit;
  };
  EditNumber(kit, 26, 4, 4, 0, floorAreaLimit, c.MinFloorArea);
  EditNumber(kit, 62, 4, 4, 0, floorAreaLimit, c.MaxFloorArea);
  EditNumber(kit, 28, 6, 5, 0, 64000, c.MinNumeric1);
  EditNumber(kit, 64, 6, 5, 0, 64000, c.MaxNumeric1);
  EditNumber(kit, 25, 8, 5, 0, 64000, c.MinNumeric2);
  EditNumber(kit, 61, 8, 5, 0, 64000, c.MaxNumeric2);
  EditNumber(kit, 26, 10, 5, 0, 99999, c.MinRent);
  EditNumber(kit, 62, 10, 6, 255, 999999, c.MaxRent);
  EditNumber(kit, 26, 12, 8, 0, 99999999, c.MinSalePrice);
  EditNumber(kit, 62, 12, 8, 255, 99999999, c.MaxSalePrice);
  EditNumber(kit, 35, 14, 2, 1, 28, c.MaxDistricts);
  kit.AskToEditField(43, 16);
  if (kit.EditAnswer == 'Y') kit.EditYesNoFlag(c.EuropeanDates, 43, 16);
}

}  // namespace

void DataCheckStage(SetupSession& s) {
  FormKit& kit = s.kit;
  kit.AskYesNoQuestion("Do you want to re-configure the data check variables Y/N. ");
  if (kit.LastKey != 'Y') return;
  PaintDataCheckForm(s);
  // The pass is repeated over the screen as it stands, without repainting,
  // until help line 1 is answered with Enter.
  do {
    EditDataCheckItems(s);
    kit.ShowHelpLine(1);
  } while (kit.LastKey != Key::Enter);
}

}  // namespace qv
