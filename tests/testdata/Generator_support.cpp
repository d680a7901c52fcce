// Generator_support: a configuration as the delivered one might hold it, for the generator tests.
#include "tests/testdata/Generator_support.h"

namespace qv::testing {

ConfigRecord SampleConfig(bool metric, bool european) {
  ConfigRecord c;
  c.MinFloorArea = metric ? 20 : 200;
  c.MaxFloorArea = metric ? 700 : 7500;
  c.MinNumeric1 = 0;
  c.MaxNumeric1 = 64000;
  c.MinNumeric2 = 0;
  c.MaxNumeric2 = 500;
  c.MinRent = 1000;
  c.MaxRent = 100000;
  c.MinSalePrice = 100000;
  c.MaxSalePrice = 99999999;
  c.MaxDistricts = 28;
  c.VideoMode = 3;
  c.EuropeanDates = european ? 'Y' : 'N';
  c.MetricAreas = metric ? 'Y' : 'N';
  c.Numeric1Label = "Car parks      ";
  c.CurrencySymbol = "$";
  return c;
}

std::vector<std::uint8_t> ConfigBytes(const ConfigRecord& config) {
  const auto raw = config.Encode();
  return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

}  // namespace qv::testing
