// ConvertRules: what a conversion does to a property's records when the date order, unit or a ceiling changed.
#include "common/ConvertRules.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Real6.h"
#include "common/RecordCodec.h"
#include "common/Tables.h"

namespace qv {

namespace {

constexpr std::int32_t kPriceSteps = 254;
constexpr std::uint16_t kLargestArea = 65535;

// Where the converted fields lie, taken from the record layouts themselves.
struct FieldOffsets {
  std::size_t PriceCode;
  std::size_t FloorArea;
  std::size_t Price;
  std::size_t EntryDate;
  std::size_t AvailableDate;
};

template <class R>
std::size_t OffsetOf(std::string_view field) {
  for (const auto& f : RecordLayout<R>())
    if (f.name == field) return f.offset;
  throw std::logic_error("no field " + std::string(field));
}

const FieldOffsets& Offsets() {
  static const FieldOffsets offsets{
      OffsetOf<IndexRecord>("PriceCode"), OffsetOf<MainRecord>("FloorArea"),
      OffsetOf<MainRecord>("Price"),      OffsetOf<MainRecord>("EntryDate"),
      OffsetOf<MainRecord>("AvailableDate")};
  return offsets;
}

// The date swap on the raw bytes of a string[8]: only the character bytes
// within the length move. A length byte above 8 (a damaged record) is stored
// as the 8 characters actually swapped, so the main program never reads the
// date past its field.
void SwapDayAndMonthBytes(std::uint8_t* field) {
  const std::size_t length = std::min<std::size_t>(field[0], 8);
  const std::uint8_t* text = field + 1;
  std::array<std::uint8_t, 8> swapped{};
  std::size_t out = 0;
  auto take = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count && i < length; ++i) swapped[out++] = text[i];
  };
  take(3, 3);
  take(0, 3);
  take(6, 2);
  std::copy(swapped.begin(), swapped.begin() + static_cast<std::ptrdiff_t>(out), field + 1);
  field[0] = static_cast<std::uint8_t>(out);
}

}  // namespace

ChangeFlags ComputeChangeFlags(const ConfigRecord& config, const ConfigRecord& oldConfig) {
  ChangeFlags f;
  f.MetricSwitchedOn = config.MetricAreas == 'Y' && oldConfig.MetricAreas != 'Y';
  f.MetricSwitchedOff = config.MetricAreas != 'Y' && oldConfig.MetricAreas == 'Y';
  f.RentCeilingChanged = config.MaxRent != oldConfig.MaxRent;
  f.SaleCeilingChanged = config.MaxSalePrice != oldConfig.MaxSalePrice;
  f.DateOrderChanged = config.EuropeanDates != oldConfig.EuropeanDates;
  return f;
}

std::int32_t PriceDivisor(std::int32_t ceiling) { return ceiling / kPriceSteps; }

std::uint8_t RecodePrice(std::int32_t price, std::int32_t ceiling, std::int32_t scale) {
  if (price >= ceiling) return 0;
  if (scale == 0) return 255;
  // In 64 bits: a negative scale from a stored ceiling could otherwise
  // overflow (the lowest price divided by -1).
  const std::int64_t code = 255 - static_cast<std::int64_t>(price) / scale;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) & 0xFF);
}

void SwapDayAndMonth(ShortString<8>& date) { SwapDayAndMonthBytes(date.Raw().data()); }

std::uint16_t ConvertFloorArea(std::uint16_t area, AreaChange change) {
  static const double factor = AreaFactor.ToDouble();
  switch (change) {
    case AreaChange::Keep: return area;
    case AreaChange::ToMetres: return static_cast<std::uint16_t>(RoundHalfAway(area / factor));
    case AreaChange::ToFeet: break;
  }
  return static_cast<std::uint16_t>(std::min<std::int64_t>(RoundHalfAway(area * factor), kLargestArea));
}

RecordConversion ConversionFor(DatabaseNo db, const ChangeFlags& flags, const ConfigRecord& config) {
  RecordConversion c;
  if (db == DatabaseNo::Sales) {
    c.recodePrices = flags.SaleCeilingChanged;
    c.ceiling = config.MaxSalePrice;
  } else {
    c.recodePrices = flags.RentCeilingChanged;
    c.ceiling = config.MaxRent;
  }
  c.scale = PriceDivisor(c.ceiling);
  c.swapDates = flags.DateOrderChanged;
  c.area = flags.MetricSwitchedOn    ? AreaChange::ToMetres
           : flags.MetricSwitchedOff ? AreaChange::ToFeet
                                     : AreaChange::Keep;
  return c;
}

void ConvertRecordPair(std::span<std::uint8_t, IndexRecord::kSize> index,
                       std::span<std::uint8_t, MainRecord::kSize> main, const RecordConversion& c) {
  const FieldOffsets& at = Offsets();
  if (c.recodePrices) {
    const auto price = static_cast<std::int32_t>(DecodeFixed32(main.data() + at.Price));
    index[at.PriceCode] = RecodePrice(price, c.ceiling, c.scale);
  }
  if (c.swapDates) {
    SwapDayAndMonthBytes(main.data() + at.AvailableDate);
    SwapDayAndMonthBytes(main.data() + at.EntryDate);
  }
  if (c.area != AreaChange::Keep) {
    EncodeFixed16(main.data() + at.FloorArea,
                  ConvertFloorArea(DecodeFixed16(main.data() + at.FloorArea), c.area));
  }
}

}  // namespace qv
