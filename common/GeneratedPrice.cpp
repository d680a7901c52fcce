// GeneratedPrice: how qvtest prices a generated property and ranks the price in the index's price code.
#include "common/GeneratedPrice.h"

#include <limits>

#include "common/Real6.h"

namespace qv {

std::int32_t PriceScale(std::int32_t ceiling) {
  return static_cast<std::int32_t>(RoundHalfAway(static_cast<double>(ceiling) / 254.0));
}

std::uint8_t GeneratedPriceCode(std::int32_t price, std::int32_t scale) {
  // A ceiling below 127 gives the scale 0; the finest rank step, 1, stands in for it.
  const std::int64_t divisor = scale == 0 ? 1 : scale;
  const std::int64_t code = 255 - static_cast<std::int64_t>(price) / divisor;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) & 0xFF);
}

PriceAndCode ComputePrice(std::uint16_t floorArea, std::int32_t ceiling, std::uint16_t maxFloorArea,
                          std::int32_t scale) {
  // Worked in 64 bits so that nothing can overflow; the results are those of
  // the 32-bit arithmetic wherever that is defined.
  std::int64_t price;
  if (maxFloorArea == 0) {
    // No largest floor area to share the ceiling out over: every area lies
    // above it, and a price above the largest area is the ceiling.
    price = ceiling;
  } else {
    const std::int64_t step = static_cast<std::int64_t>(ceiling) / maxFloorArea;  // truncates, as div
    price = static_cast<std::int64_t>(floorArea) * step;
    // A product outside the 32-bit range stands for a price far above the ceiling.
    if (price > std::numeric_limits<std::int32_t>::max() || price < std::numeric_limits<std::int32_t>::min())
      price = ceiling;
  }
  if (price > ceiling) price = ceiling;
  PriceAndCode out;
  out.Price = static_cast<std::int32_t>(price);
  out.PriceCode = GeneratedPriceCode(out.Price, scale);
  return out;
}

}  // namespace qv
