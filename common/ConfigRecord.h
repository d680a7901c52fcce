// ConfigRecord: the 455-byte configuration record of QVCONFIG.DAT, shared by
// both programs and the package's main program. Fields follow each other in
// file order without gaps; numbers are little-endian. Flags are 'Y' or 'N', and
// every test of a flag compares it with 'Y'.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/RecordCodec.h"
#include "common/ShortString.h"
#include "platform/FileSystem.h"

namespace qv {

inline constexpr const char* kConfigFileName = "QVCONFIG.DAT";

struct ConfigRecord {
  static constexpr std::size_t kSize = 455;

  std::uint16_t MinFloorArea = 0;
  std::uint16_t MaxFloorArea = 0;
  std::uint16_t MinNumeric1 = 0;
  std::uint16_t MaxNumeric1 = 0;
  std::uint16_t MinNumeric2 = 0;
  std::uint16_t MaxNumeric2 = 0;
  std::int32_t MinRent = 0;
  std::int32_t MaxRent = 0;
  std::int32_t MinSalePrice = 0;
  std::int32_t MaxSalePrice = 0;
  std::uint8_t MaxDistricts = 0;
  std::uint8_t VideoMode = 0;
  std::uint8_t LeftMargin = 0;
  std::uint8_t ClientPageLength = 0;
  std::uint8_t InternalPageLength = 0;
  ShortString<45> PrintoutMessage;
  ShortString<3> PrnReset;
  ShortString<3> PrnNlqOn;
  ShortString<3> PrnUnderlineOn;
  ShortString<3> PrnUnderlineOff;
  ShortString<3> PrnEnlargedOn;
  ShortString<3> PrnEnlargedOff;
  char Numeric1IsMoney = 'N';
  char Numeric2IsMoney = 'N';
  char EuropeanDates = 'N';
  char MetricAreas = 'N';
  char EjectAfterPrint = 'N';
  ShortString<15> Numeric2Abbrev;
  ShortString<15> YesNo1Abbrev;
  ShortString<15> YesNo2Abbrev;
  ShortString<15> Numeric1Abbrev;
  ShortString<15> Numeric1Label;
  ShortString<15> Numeric1Suffix;
  ShortString<15> Numeric1LabelUpper;
  ShortString<15> Numeric2Label;
  ShortString<15> Numeric2LabelUpper;
  ShortString<15> Numeric2Suffix;
  ShortString<15> YesNo1Label;
  ShortString<15> YesNo1LabelUpper;
  ShortString<15> YesNo2Label;
  ShortString<15> YesNo2LabelUpper;
  ShortString<15> Text1Label;
  ShortString<15> Text1LabelUpper;
  ShortString<15> Text2Label;
  ShortString<15> Text2LabelUpper;
  ShortString<26> YesNo1Comment;
  ShortString<26> YesNo2Comment;
  ShortString<4> CurrencySymbol;

  bool IsMetric() const { return MetricAreas == 'Y'; }
  bool IsEuropean() const { return EuropeanDates == 'Y'; }

  template <class Self, class V>
  static void VisitFields(Self& s, V& v) {
    v("MinFloorArea", s.MinFloorArea);
    v("MaxFloorArea", s.MaxFloorArea);
    v("MinNumeric1", s.MinNumeric1);
    v("MaxNumeric1", s.MaxNumeric1);
    v("MinNumeric2", s.MinNumeric2);
    v("MaxNumeric2", s.MaxNumeric2);
    v("MinRent", s.MinRent);
    v("MaxRent", s.MaxRent);
    v("MinSalePrice", s.MinSalePrice);
    v("MaxSalePrice", s.MaxSalePrice);
    v("MaxDistricts", s.MaxDistricts);
    v("VideoMode", s.VideoMode);
    v("LeftMargin", s.LeftMargin);
    v("ClientPageLength", s.ClientPageLength);
    v("InternalPageLength", s.InternalPageLength);
    v("PrintoutMessage", s.PrintoutMessage);
    v("PrnReset", s.PrnReset);
    v("PrnNlqOn", s.PrnNlqOn);
    v("PrnUnderlineOn", s.PrnUnderlineOn);
    v("PrnUnderlineOff", s.PrnUnderlineOff);
    v("PrnEnlargedOn", s.PrnEnlargedOn);
    v("PrnEnlargedOff", s.PrnEnlargedOff);
    v("Numeric1IsMoney", s.Numeric1IsMoney);
    v("Numeric2IsMoney", s.Numeric2IsMoney);
    v("EuropeanDates", s.EuropeanDates);
    v("MetricAreas", s.MetricAreas);
    v("EjectAfterPrint", s.EjectAfterPrint);
    v("Numeric2Abbrev", s.Numeric2Abbrev);
    v("YesNo1Abbrev", s.YesNo1Abbrev);
    v("YesNo2Abbrev", s.YesNo2Abbrev);
    v("Numeric1Abbrev", s.Numeric1Abbrev);
    v("Numeric1Label", s.Numeric1Label);
    v("Numeric1Suffix", s.Numeric1Suffix);
    v("Numeric1LabelUpper", s.Numeric1LabelUpper);
    v("Numeric2Label", s.Numeric2Label);
    v("Numeric2LabelUpper", s.Numeric2LabelUpper);
    v("Numeric2Suffix", s.Numeric2Suffix);
    v("YesNo1Label", s.YesNo1Label);
    v("YesNo1LabelUpper", s.YesNo1LabelUpper);
    v("YesNo2Label", s.YesNo2Label);
    v("YesNo2LabelUpper", s.YesNo2LabelUpper);
    v("Text1Label", s.Text1Label);
    v("Text1LabelUpper", s.Text1LabelUpper);
    v("Text2Label", s.Text2Label);
    v("Text2LabelUpper", s.Text2LabelUpper);
    v("YesNo1Comment", s.YesNo1Comment);
    v("YesNo2Comment", s.YesNo2Comment);
    v("CurrencySymbol", s.CurrencySymbol);
  }

  static ConfigRecord Decode(std::span<const std::uint8_t> bytes) {
    return DecodeRecord<ConfigRecord>(bytes);
  }
  std::array<std::uint8_t, kSize> Encode() const { return EncodeRecord(*this); }
};

// Reads record 0 of QVCONFIG.DAT (opened for reading and writing): 2 when it is
// missing, 5 when it cannot be opened for writing, 100 when shorter than 455
// bytes. No field is validated.
void LoadConfig(FileSystem& fs, ConfigRecord& config);

// Writes `config` as the whole new QVCONFIG.DAT (exactly 455 bytes), through a
// temporary file renamed over the old one: a failed save keeps the old file.
void SaveConfig(FileSystem& fs, const ConfigRecord& config);

}  // namespace qv
