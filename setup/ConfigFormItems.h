// ConfigFormItems: the items of the three configuration forms, each field's
// place on its form, its width and, for a number, its bounds. The stages edit
// their forms from these; a configuration taken from elsewhere is checked
// against the same widths and bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "setup/form/FormItems.h"

namespace qv {

// The variable fields form: every left caption is 41 characters from column 2,
// so the values begin in column 43; the money flags follow "Money Y/N :".
namespace variable_fields_form {
inline constexpr int kValueColumn = 43;
inline constexpr int kLabelWidth = 15;
inline constexpr int kCommentWidth = 26;
inline constexpr TextItem kNumeric1Label{kValueColumn, 3, kLabelWidth};
inline constexpr FlagItem kNumeric1IsMoney{73, 3};
inline constexpr TextItem kNumeric1Suffix{kValueColumn, 5, kLabelWidth};
inline constexpr TextItem kNumeric2Label{kValueColumn, 7, kLabelWidth};
inline constexpr FlagItem kNumeric2IsMoney{73, 7};
inline constexpr TextItem kNumeric2Suffix{kValueColumn, 9, kLabelWidth};
inline constexpr TextItem kYesNo1Label{kValueColumn, 11, kLabelWidth};
inline constexpr TextItem kYesNo1Comment{kValueColumn, 13, kCommentWidth};
inline constexpr TextItem kYesNo2Label{kValueColumn, 15, kLabelWidth};
inline constexpr TextItem kYesNo2Comment{kValueColumn, 17, kCommentWidth};
inline constexpr TextItem kText1Label{kValueColumn, 19, kLabelWidth};
inline constexpr TextItem kText2Label{kValueColumn, 21, kLabelWidth};
}  // namespace variable_fields_form

// The printer driver form: the message is edited from column 34, the space
// that ends its caption; the other values follow their 22-character captions.
namespace printer_form {
inline constexpr TextItem kPrintoutMessage{34, 9, 45};
inline constexpr TextItem kPrnReset{26, 11, 3};
inline constexpr TextItem kPrnNlqOn{62, 11, 3};
inline constexpr TextItem kPrnUnderlineOn{26, 13, 3};
inline constexpr TextItem kPrnUnderlineOff{62, 13, 3};
inline constexpr TextItem kPrnEnlargedOn{26, 15, 3};
inline constexpr TextItem kPrnEnlargedOff{62, 15, 3};
inline constexpr FlagItem kEjectAfterPrint{26, 17};
inline constexpr NumberItem kLeftMargin{62, 17, 1, 0, 9};
inline constexpr TextItem kCurrencySymbol{26, 19, 4};
inline constexpr FlagItem kMetricAreas{69, 19};
inline constexpr NumberItem kClientPageLength{26, 21, 2, 66, 72};
inline constexpr NumberItem kInternalPageLength{62, 21, 2, 48, 72};
}  // namespace printer_form

// The data checking form. The floor-area bounds follow the unit of area, which
// the printer driver form sets: only the exact 'Y' means square metres. The
// variable numeric fields' captions carry their 15-character labels, so their
// values begin further right.
namespace data_check_form {
inline constexpr std::int32_t kMetricFloorAreaLimit = 765;
inline constexpr std::int32_t kImperialFloorAreaLimit = 7650;
constexpr std::int32_t FloorAreaLimit(char metricAreas) {
  return metricAreas == 'Y' ? kMetricFloorAreaLimit : kImperialFloorAreaLimit;
}
constexpr NumberItem MinFloorArea(char metricAreas) { return {26, 4, 4, 0, FloorAreaLimit(metricAreas)}; }
constexpr NumberItem MaxFloorArea(char metricAreas) { return {62, 4, 4, 0, FloorAreaLimit(metricAreas)}; }
inline constexpr NumberItem kMinNumeric1{28, 6, 5, 0, 64000};
inline constexpr NumberItem kMaxNumeric1{64, 6, 5, 0, 64000};
inline constexpr NumberItem kMinNumeric2{25, 8, 5, 0, 64000};
inline constexpr NumberItem kMaxNumeric2{61, 8, 5, 0, 64000};
inline constexpr NumberItem kMinRent{26, 10, 5, 0, 99999};
inline constexpr NumberItem kMaxRent{62, 10, 6, 255, 999999};
inline constexpr NumberItem kMinSalePrice{26, 12, 8, 0, 99999999};
inline constexpr NumberItem kMaxSalePrice{62, 12, 8, 255, 99999999};
inline constexpr NumberItem kMaxDistricts{35, 14, 2, 1, 28};
inline constexpr FlagItem kEuropeanDates{43, 16};
}  // namespace data_check_form

// The item of the form that edits a ConfigRecord field (by its name in the
// record, "MaxRent"), with the floor-area bounds that `metricAreas` selects.
// Nothing for the video mode, which the start screen asks for, and for the
// capital copies and abbreviations, which are never typed.
using ConfigFormItem = std::variant<TextItem, NumberItem, FlagItem>;
std::optional<ConfigFormItem> ConfigFormItemOf(std::string_view field, char metricAreas);

}  // namespace qv
