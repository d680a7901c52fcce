// The QVCONFIG.DAT the package is delivered with: a starting point for an
// agency, to be changed with qvsetup. Every number lies within the bounds
// qvsetup accepts on input, every flag is Y or N, the six labels and their
// capital copies are filled to 15 characters, and the four abbreviations are
// the texts qvsetup derives from these labels. Bytes behind the string
// lengths are zeros.
#pragma once

#include <string>
#include <string_view>

#include "common/ConfigRecord.h"

namespace qv::delivered {

// A label as qvsetup stores it once its fields stage is accepted: filled up
// with blanks to 15 characters.
inline std::string Label15(std::string_view text) {
  std::string s(text.substr(0, 15));
  s.resize(15, ' ');
  return s;
}

// The capital copy of a label: only a to z change.
inline std::string Upper15(std::string_view text) {
  std::string s = Label15(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline ConfigRecord DeliveredConfig() {
  const std::string esc = "\x1B";
  ConfigRecord c;  // every byte starts as zero, so the tails behind the lengths are zeros

  // Limits applied when property data are typed in. Areas are in square feet.
  c.MinFloorArea = 100;
  c.MaxFloorArea = 7500;
  c.MinNumeric1 = 0;  // car parks
  c.MaxNumeric1 = 9;
  c.MinNumeric2 = 0;  // management fee per month
  c.MaxNumeric2 = 20000;
  c.MinRent = 1000;
  c.MaxRent = 100000;
  c.MinSalePrice = 100000;
  c.MaxSalePrice = 50000000;
  c.MaxDistricts = 28;

  // Colour card with a colour screen.
  c.VideoMode = 3;

  // Printouts on continuous paper of 11 inches at 6 lines an inch.
  c.LeftMargin = 5;
  c.ClientPageLength = 66;
  c.InternalPageLength = 66;
  c.PrintoutMessage = "Call us today to arrange a viewing.";

  // The usual dot-matrix printer codes. Digits rather than the bytes 0 and 1
  // select on and off, which such printers take alike and which the line
  // editor of qvsetup can type.
  c.PrnReset = esc + "@";
  c.PrnNlqOn = esc + "x1";
  c.PrnUnderlineOn = esc + "-1";
  c.PrnUnderlineOff = esc + "-0";
  c.PrnEnlargedOn = esc + "W1";
  c.PrnEnlargedOff = esc + "W0";

  c.Numeric1IsMoney = 'N';
  c.Numeric2IsMoney = 'Y';
  c.EuropeanDates = 'Y';
  c.MetricAreas = 'N';
  c.EjectAfterPrint = 'Y';

  // The six fields whose meaning the agency chooses.
  c.Numeric1Label = Label15("Car Parks");
  c.Numeric1LabelUpper = Upper15("Car Parks");
  c.Numeric1Suffix = " space(s)";
  c.Numeric2Label = Label15("Mgmt Fee");
  c.Numeric2LabelUpper = Upper15("Mgmt Fee");
  c.Numeric2Suffix = " per month";
  c.YesNo1Label = Label15("Swimming Pool");
  c.YesNo1LabelUpper = Upper15("Swimming Pool");
  c.YesNo1Comment = "Use of swimming pool";
  c.YesNo2Label = Label15("Pets Allowed");
  c.YesNo2LabelUpper = Upper15("Pets Allowed");
  c.YesNo2Comment = "Pets are allowed";
  c.Text1Label = Label15("Key Holder");
  c.Text1LabelUpper = Upper15("Key Holder");
  c.Text2Label = Label15("Landlord");
  c.Text2LabelUpper = Upper15("Landlord");

  // The derivation removes pairs of blanks (the labels above keep one
  // trailing blank where their fill is odd, totalling 44 characters), then
  // single blanks, which brings the total to 38 and ends it.
  c.Numeric1Abbrev = "CarParks";
  c.Numeric2Abbrev = "MgmtFee";
  c.YesNo1Abbrev = "SwimmingPool";
  c.YesNo2Abbrev = "PetsAllowed";

  c.CurrencySymbol = "HK$";
  return c;
}

}  // namespace qv::delivered
