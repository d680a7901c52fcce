// The District.DTA the package is delivered with: 28 district names of one
// city. Codes 1 to 16 are the districts the test-data generator writes into
// its addresses, in its code order, so that generated addresses and district
// codes agree; codes 17 to 28 are further districts of the same city.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ShortString.h"

namespace qv::delivered {

inline constexpr std::array<std::string_view, 28> kDistrictNames = {
    // Generated addresses use these sixteen.
    "BLACKS LINK",      //  1
    "CHUNG HOM KOK",    //  2
    "DEEPWATER BAY",    //  3
    "HAPPY VALLEY",     //  4
    "JARDINE`S LOOKOUT",  //  5, with a backquote as the generator spells it
    "MIDLEVELS",        //  6
    "PARKPLACE",        //  7
    "THE PEAK",         //  8
    "POKFULAM",         //  9
    "REPULSE BAY",      // 10
    "SHEK O",           // 11
    "SHOUSON HILL",     // 12
    "STANLEY",          // 13
    "STUBBS ROAD",      // 14
    "TAI HANG ROAD",    // 15
    "TAI TAM",          // 16
    // The rest of the island.
    "ABERDEEN",         // 17
    "AP LEI CHAU",      // 18
    "BRAEMAR HILL",     // 19
    "CAUSEWAY BAY",     // 20
    "CENTRAL",          // 21
    "KENNEDY TOWN",     // 22
    "MAGAZINE GAP",     // 23
    "NORTH POINT",      // 24
    "QUARRY BAY",       // 25
    "SHEUNG WAN",       // 26
    "WAN CHAI",         // 27
    "WONG CHUK HANG",   // 28
};

inline constexpr std::size_t kDistrictRecordSize = 29;  // string[28]

// A name as the district stage stores a typed one: dots added up to 26
// characters; longer names stay as they are.
inline std::string PadDistrictName(std::string_view name) {
  std::string s(name.substr(0, 28));
  while (s.size() < 26) s += '.';
  return s;
}

// The 28 records of 29 bytes, the bytes behind each name's length zero.
inline std::vector<std::uint8_t> DeliveredDistrictFile() {
  std::vector<std::uint8_t> out;
  out.reserve(kDistrictNames.size() * kDistrictRecordSize);
  for (std::string_view name : kDistrictNames) {
    const ShortString<28> record(PadDistrictName(name));
    out.insert(out.end(), record.Raw().begin(), record.Raw().end());
  }
  return out;
}

}  // namespace qv::delivered
