// ConfigFormItems: the items of the three configuration forms, their places, widths and bounds.
#include "setup/ConfigFormItems.h"

#include <array>
#include <utility>

namespace qv {

// Looks a configuration field up by name in a table that pairs each name with its item from the
// three forms' constants, and returns a copy of that item as a variant of text, number or flag.
// Only the two floor-area entries depend on metricAreas: 'Y' gives MaxFloorArea an upper bound of
// 765, any other character, a lowercase 'y' included, 7650.
std::optional<ConfigFormItem> ConfigFormItemOf(std::string_view field, char metricAreas) {
  using Entry = std::pair<std::string_view, ConfigFormItem>;
  // Built anew on each call, since the floor-area bounds come from the argument; a static table
  // would keep the unit of the first call. The array takes its length from the entries, so a new
  // field needs just its own line here.
  const std::array items = {
      Entry{"Numeric1Label", variable_fields_form::kNumeric1Label},
      Entry{"Numeric1IsMoney", variable_fields_form::kNumeric1IsMoney},
      Entry{"Numeric1Suffix", variable_fields_form::kNumeric1Suffix},
      Entry{"Numeric2Label", variable_fields_form::kNumeric2Label},
      Entry{"Numeric2IsMoney", variable_fields_form::kNumeric2IsMoney},
      Entry{"Numeric2Suffix", variable_fields_form::kNumeric2Suffix},
      Entry{"YesNo1Label", variable_fields_form::kYesNo1Label},
      Entry{"YesNo1Comment", variable_fields_form::kYesNo1Comment},
      Entry{"YesNo2Label", variable_fields_form::kYesNo2Label},
      Entry{"YesNo2Comment", variable_fields_form::kYesNo2Comment},
      Entry{"Text1Label", variable_fields_form::kText1Label},
      Entry{"Text2Label", variable_fields_form::kText2Label},
      Entry{"PrintoutMessage", printer_form::kPrintoutMessage},
      Entry{"PrnReset", printer_form::kPrnReset},
      Entry{"PrnNlqOn", printer_form::kPrnNlqOn},
      Entry{"PrnUnderlineOn", printer_form::kPrnUnderlineOn},
      Entry{"PrnUnderlineOff", printer_form::kPrnUnderlineOff},
      Entry{"PrnEnlargedOn", printer_form::kPrnEnlargedOn},
      Entry{"PrnEnlargedOff", printer_form::kPrnEnlargedOff},
      Entry{"EjectAfterPrint", printer_form::kEjectAfterPrint},
      Entry{"LeftMargin", printer_form::kLeftMargin},
      Entry{"CurrencySymbol", printer_form::kCurrencySymbol},
      Entry{"MetricAreas", printer_form::kMetricAreas},
      Entry{"ClientPageLength", printer_form::kClientPageLength},
      Entry{"InternalPageLength", printer_form::kInternalPageLength},
      Entry{"MinFloorArea", data_check_form::MinFloorArea(metricAreas)},
      Entry{"MaxFloorArea", data_check_form::MaxFloorArea(metricAreas)},
      Entry{"MinNumeric1", data_check_form::kMinNumeric1},
      Entry{"MaxNumeric1", data_check_form::kMaxNumeric1},
      Entry{"MinNumeric2", data_check_form::kMinNumeric2},
      Entry{"MaxNumeric2", data_check_form::kMaxNumeric2},
      Entry{"MinRent", data_check_form::kMinRent},
      Entry{"MaxRent", data_check_form::kMaxRent},
      Entry{"MinSalePrice", data_check_form::kMinSalePrice},
      Entry{"MaxSalePrice", data_check_form::kMaxSalePrice},
      Entry{"MaxDistricts", data_check_form::kMaxDistricts},
      Entry{"EuropeanDates", data_check_form::kEuropeanDates},
  };
  // The names are compared exactly, case included: "MaxRent" finds its item, "maxrent" does not.
  for (const auto& [name, item] : items)
    if (name == field) return item;
  // A form item added to the header without an entry above also ends here, with no compile error
  // to tell of it.
  return std::nullopt;
}

}  // namespace qv
