// PropertySynthesis: ComposeProperty, one plausible property of a database from the random sequence.
#include "testdata/PropertySynthesis.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/AreaCode.h"

namespace qv {

namespace {

// Choice tables: the value of a draw picks the row. The blanks are part of the texts.
constexpr const char* kBuildingNames[9] = {"BAGIO ",  "UNIQUE ",    "LUCKY ",
                                           "PROSPEROUS ", "SCENIC ", "HOLLYWOOD ",
                                           "BREAMAR ", "BRILLIANT ", "PARAMOUNT "};
constexpr const char* kBuildingKinds[9] = {"VILLAS ", "TOWERS ", "HEIGHTS ", "GARDENS ", "COURT ",
                                           "BUILDING ", "CENTRE ", "MANSIONS ", "PLAZA "};
constexpr const char* kStreetNames[8] = {"VENTRIS ", "EASY ",     "SUNSET ",        "PARK ",
                                         "ELM TREE ", "VICTORIA ", "PRINCE EDWARD ", "LARCH "};
constexpr const char* kStreetKinds[6] = {"ROAD ", "STREET ", "BOULEVARD ", "AVENUE ", "CRESCENT ", "LANE "};
constexpr const char* kDistrictNames[16] = {
    "BLACKS LINK", "CHUNG HOM KOK", "DEEPWATER BAY", "HAPPY VALLEY", "JARDINE`S LOOKOUT", "MIDLEVELS",
    "PARKPLACE",   "THE PEAK",      "POKFULAM",      "REPULSE BAY",  "SHEK O",            "SHOUSON HILL",
    "STANLEY",     "STUBBS ROAD",   "TAI HANG ROAD", "TAI TAM"};
constexpr const char* kViews[4] = {"Sea", "City", "Mountain", "Harbour"};
constexpr const char* kFees[4] = {"5%", "7%", "$10,000", "$5,000"};
constexpr const char* kRemarks1[4] = {
    "The property is very well decorated.", "This is very handy for schools.",
    "This property features mini golf.", "This property features a mini gym."};
constexpr const char* kRemarks2[4] = {
    "*This flat is in a very noisy position.", "*Only to be let to Japanese Companies.",
    "*Owner requires $20,000 deposit.", "*Owner prefers expats with no children."};
constexpr const char* kRemarks3[8] = {
    "*Owner Mr. Tobias Quenwardell, The Lodge, Bermuda",
    "*Owner Mr Oru Fen-tai c/o Corvantis Pelmora Ltd",
    "*Owner Vell Ossa-ting 20, Cloud View Road, North Point",
    "*Owner T. R. Vask, Chai Chee Avenue, Singapore 1646",
    "*Caretaker Ah-Quil , on the premises Tel 5-1234567",
    "*Caretaker Safeguard Security Ltd  5-9876544",
    "*Caretaker Mrs Zeph Tel 3-34674435 evenings only",
    "*Caretaker Guardian Security and Management Ltd. 3-889977"};
constexpr const char* kRoomEndings[3] = {"servants room and bar. ", "bar and store room.",
                                         "servants room and store."};
constexpr char kPropertyTypes[5] = {'H', 'T', 'R', 'C', 'A'};
constexpr char kFuels[4] = {'U', 'E', 'G', 'O'};

char Digit(int d) { return static_cast<char>('0' + d); }

// A text put together from parts in place, without an allocation. It holds
// more than any field it is assigned to, whose capacity cuts it as before.
class TextParts {
 public:
  TextParts& operator+=(std::string_view part) {
    const std::size_t n = std::min(part.size(), sizeof text_ - size_);
    if (n > 0) std::memcpy(text_ + size_, part.data(), n);
    size_ += n;
    return *this;
  }
  TextParts& operator+=(char c) {
    if (size_ < sizeof text_) text_[size_++] = c;
    return *this;
  }
  TextParts& AddNumber(int v) {
    char digits[12];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    return *this += std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  std::string_view View() const { return {text_, size_}; }

 private:
  // Only the first size_ characters are ever read: filling the rest for every
  // text would cost more than composing it.
  // cppcheck-suppress uninitMemberVarPrivate
  char text_[256];
  std::size_t size_ = 0;
};

// The 8 characters of ShortDateText.
struct DateChars {
  char text[8];
  std::string_view View() const { return {text, sizeof text}; }
};

DateChars DateCharsFor(int day, int month, int year, bool european) {
  const auto two = [](char* at, int v) {
    v = ((v % 100) + 100) % 100;  // always two digits, so the text is 8 characters
    at[0] = Digit(v / 10);
    at[1] = Digit(v % 10);
  };
  DateChars d;
  two(d.text, european ? day : month);
  d.text[2] = '/';
  two(d.text + 3, european ? month : day);
  d.text[5] = '/';
  two(d.text + 6, year);
  return d;
}

struct DayMonth {
  int day = 0;
  int month = 0;
};

// The two components are drawn in the order the text shows them.
DayMonth DrawDayMonth(RandomSource& random, bool european) {
  DayMonth d;
  if (european) {
    d.day = random.Draw(28) + 1;
    d.month = random.Draw(12) + 1;
  } else {
    d.month = random.Draw(12) + 1;
    d.day = random.Draw(28) + 1;
  }
  return d;
}

// A communal/private detail (features 1 and 3): a second draw picks 'P' or 'C'.
void DrawCommunalOrPrivate(RandomSource& random, char& flag, char& detail) {
  if (random.Draw(9) > 6) {
    flag = 'Y';
    detail = random.Draw(9) > 6 ? 'P' : 'C';
  } else {
    flag = 'N';
    detail = ' ';
  }
}

// A value below the field's largest, in unsigned 16-bit arithmetic:
// (M div 8 + Draw(M - M div 8)) div 8. With M = 0 it is 0, the draw still made.
std::uint16_t DrawNumeric(RandomSource& random, std::uint16_t m) {
  const std::uint16_t eighth = static_cast<std::uint16_t>(m / 8);
  const std::uint16_t drawn = random.Draw(static_cast<std::uint16_t>(m - eighth));
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(eighth + drawn) / 8);
}

char YesNo(bool yes) { return yes ? 'Y' : 'N'; }

}  // namespace

const char* GeneratedDistrictName(int district) {
  return district >= 1 && district <= 16 ? kDistrictNames[district - 1] : "";
}

std::string ShortDateText(int day, int month, int year, bool european) {
  return std::string(DateCharsFor(day, month, year, european).View());
}

ComposedProperty ComposeProperty(RandomSource& random, const ConfigRecord& config, const PriceScales& scales,
                                 int k, DatabaseNo db) {
  // Fresh records each call: every field is set below, and string tails stay
  // zero, so the files depend on nothing but the seed, configuration and answers.
  ComposedProperty p;
  IndexRecord& ix = p.index;
  MainRecord& mr = p.main;
  CommentRecord& cr = p.comment;
  const bool metric = config.IsMetric();
  const bool european = config.IsEuropean();

  ix.RecordNo = static_cast<std::int16_t>(k);
  mr.RecordNo = static_cast<std::int16_t>(k);

  ix.PropertyType = kPropertyTypes[random.Draw(5)];
  // An apartment is on one floor: no draw for it.
  mr.Floors = ix.PropertyType == 'A' ? '1' : static_cast<char>('1' + random.Draw(3));

  {
    const char* name = kBuildingNames[random.Draw(9)];
    const char* kind = kBuildingKinds[random.Draw(9)];
    TextParts building;
    building += name;
    building += kind;
    mr.BuildingName = building.View();
    const char number = static_cast<char>('1' + random.Draw(8));
    TextParts numbered;
    numbered += "NO. ";
    numbered += number;
    numbered += ' ';
    numbered += building.View();
    mr.BuildingName = numbered.View();
  }

  // One draw a statement: the order of the operands of + is not fixed.
  TextParts address;
  address += kStreetNames[random.Draw(8)];
  address += kStreetKinds[random.Draw(6)];
  mr.Address = address.View();

  ix.Deleted = random.Draw(12) == 11 ? 1 : 0;

  ix.District = static_cast<std::uint8_t>(random.Draw(16) + 1);
  address += GeneratedDistrictName(ix.District);
  address += " HONG KONG.";
  mr.Address = address.View();  // a string[48] keeps the first 48 characters

  const DayMonth first = DrawDayMonth(random, european);
  const int firstYear = 1988 + random.Draw(3);

  if (db == DatabaseNo::Recalls) {
    mr.AvailableDate = "00/00/00";
    ix.RecallMonth = static_cast<std::uint8_t>(random.Draw(12) + 1);
    ix.RecallYear = static_cast<std::uint8_t>(random.Draw(4) + 88);
  } else {
    mr.AvailableDate = DateCharsFor(first.day, first.month, firstYear, european).View();
    ix.RecallMonth = 0;
    ix.RecallYear = 0;
  }

  if (metric) {
    mr.FloorArea = static_cast<std::uint16_t>(random.Draw(500) + 60);
    ix.AreaCode = AreaCodeFor(mr.FloorArea, true);
  } else {
    mr.FloorArea = static_cast<std::uint16_t>(random.Draw(5000) + 600);
    ix.AreaCode = AreaCodeFor(mr.FloorArea, false);
  }

  mr.View = kViews[random.Draw(4)];

  {
    const bool sales = db == DatabaseNo::Sales;
    const PriceAndCode pc = ComputePrice(mr.FloorArea, sales ? config.MaxSalePrice : config.MaxRent,
                                         config.MaxFloorArea, sales ? scales.SaleScale : scales.RentScale);
    mr.Price = pc.Price;
    ix.PriceCode = pc.PriceCode;
  }

  ix.Bedrooms = static_cast<std::uint8_t>(mr.FloorArea / (metric ? 200 : 2000) + random.Draw(3) + 1);

  DrawCommunalOrPrivate(random, ix.FeatureFlag1, mr.Feature1Detail);

  if (random.Draw(9) > 5) {
    ix.FeatureFlag2 = 'Y';
    if (random.Draw(9) > 6) {
      mr.Feature2Detail = 'C';
    } else {
      mr.Feature2Detail = static_cast<char>('1' + random.Draw(5));
    }
  } else {
    ix.FeatureFlag2 = 'N';
    mr.Feature2Detail = ' ';
  }

  DrawCommunalOrPrivate(random, ix.FeatureFlag3, mr.Feature3Detail);

  mr.Numeric2 = DrawNumeric(random, config.MaxNumeric2);
  mr.Numeric1 = DrawNumeric(random, config.MaxNumeric1);

  {
    // The draw is made whatever the type; no generated type is 'F', so the flag stays 'N'.
    const bool drawnYes = random.Draw(9) > 5;
    ix.FeatureFlag4 = YesNo(drawnYes && ix.PropertyType == 'F');
  }

  if (random.Draw(9) > 6) {
    ix.FeatureFlag5 = 'Y';
    mr.Feature5Detail = kFuels[random.Draw(4)];
  } else {
    ix.FeatureFlag5 = 'N';
    mr.Feature5Detail = ' ';
  }

  ix.AgeYears = static_cast<std::int16_t>(random.Draw(51));
  {
    TextParts lease;
    lease += "75 years from ";
    lease.AddNumber(1988 - ix.AgeYears);
    mr.LeaseText = lease.View();
  }

  ix.FeatureFlag6 = YesNo(random.Draw(9) > 6);
  ix.FeatureFlag7 = YesNo(random.Draw(9) > 6);
  ix.FeatureFlag8 = YesNo(random.Draw(9) > 6);

  {
    const std::uint16_t f = random.Draw(9);
    ix.Furnishing = f <= 5 ? 'U' : f <= 7 ? 'F' : 'S';
  }

  if (random.Draw(9) > 3) {
    ix.FeatureFlag9 = 'Y';
    mr.Feature9DetailA = static_cast<char>('1' + random.Draw(4));
    mr.Feature9DetailB = static_cast<char>('1' + random.Draw(4));
  } else {
    ix.FeatureFlag9 = 'N';
    mr.Feature9DetailA = ' ';
    mr.Feature9DetailB = ' ';
  }

  cr.Remark1 = kRemarks1[random.Draw(4)];
  cr.Remark2 = kRemarks2[random.Draw(4)];
  cr.Remark3 = kRemarks3[random.Draw(8)];

  mr.CommentRecordNo = k;
  mr.ExtraLinks.fill(-1);

  {
    const int b = ix.Bedrooms;
    const int t = random.Draw(3) + 1;
    TextParts rooms;
    rooms.AddNumber(b);
    rooms += (b == 1 ? " bedroom, " : " bedrooms, ");
    rooms.AddNumber(t);
    rooms += (t == 1 ? " bathroom, " : " bathrooms, ");
    rooms += "living/dining";
    mr.RoomsLine1 = rooms.View();
    TextParts more;
    more += "room, kitchen, ";
    more += kRoomEndings[random.Draw(3)];
    mr.RoomsLine2 = more.View();
  }

  mr.FeeText = kFees[random.Draw(4)];

  {
    const DayMonth second = DrawDayMonth(random, european);
    random.Draw(7);  // drawn and not used: it keeps the later draws where they belong
    const int year = 1988 - random.Draw(3);
    mr.EntryDate = DateCharsFor(second.day, second.month, year, european).View();
  }

  cr.MainRecordNo = static_cast<std::int16_t>(k);
  cr.InUse = 1;
  return p;
}

// Step for step the draws of ComposeProperty; only the values that decide
// whether a later draw is made are looked at.
void SkipProperty(RandomSource& random, const ConfigRecord& config, DatabaseNo db) {
  const bool apartment = kPropertyTypes[random.Draw(5)] == 'A';
  if (!apartment) random.Draw(3);  // floors
  random.Draw(9);                  // building name
  random.Draw(9);                  // building kind
  random.Draw(8);                  // building number
  random.Draw(8);                  // street name
  random.Draw(6);                  // street kind
  random.Draw(12);                 // deleted
  random.Draw(16);                 // district
  const bool european = config.IsEuropean();
  DrawDayMonth(random, european);  // the first date
  random.Draw(3);                  // its year
  if (db == DatabaseNo::Recalls) {
    random.Draw(12);  // recall month
    random.Draw(4);   // recall year
  }
  random.Draw(config.IsMetric() ? 500 : 5000);  // floor area
  random.Draw(4);                                // view
  random.Draw(3);                                // bedrooms
  if (random.Draw(9) > 6) random.Draw(9);        // feature 1
  if (random.Draw(9) > 5 && random.Draw(9) <= 6) random.Draw(5);  // feature 2
  if (random.Draw(9) > 6) random.Draw(9);                          // feature 3
  DrawNumeric(random, config.MaxNumeric2);
  DrawNumeric(random, config.MaxNumeric1);
  random.Draw(9);                          // feature 4
  if (random.Draw(9) > 6) random.Draw(4);  // feature 5 and its fuel
  random.Draw(51);                         // age
  random.Draw(9);                          // features 6, 7 and 8
  random.Draw(9);
  random.Draw(9);
  random.Draw(9);  // furnishing
  if (random.Draw(9) > 3) {
    random.Draw(4);  // feature 9's two details
    random.Draw(4);
  }
  random.Draw(4);  // remarks
  random.Draw(4);
  random.Draw(8);
  random.Draw(3);  // bathrooms
  random.Draw(3);  // room ending
  random.Draw(4);  // fee
  DrawDayMonth(random, european);  // the entry date
  random.Draw(7);
  random.Draw(3);  // its year
}

}  // namespace qv
