/*
 * Checks how property and configuration records are turned into named values and back. The column
 * table is tested first, against the record sizes and the import rules, because rows are addressed
 * through it: FillPropertyRow fills one value per column, and ColumnIndex finds a value's place by
 * name. The conversions those values pass through follow, namely real numbers, code page text and
 * dates in both directions. The last tests cover field names in snake case, the area codes under
 * either unit, and the keys and groups of the configuration.
 */
#include "common/PropertyFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/AreaCode.h"
#include "common/ConfigKeys.h"

namespace qv {
namespace {

// Adds up the bytes the columns stand for and compares the totals with the record sizes, so a
// record field without a column, or a column of the wrong width, shows as a difference. Derived
// columns belong to no record and are left out of all three totals.
TEST(PropertyColumns, NamesAreUniqueAndCoverEveryByteOfTheRecords) {
  std::set<std::string> names;
  std::size_t index = 0, main = 0, comment = 0;
  for (const PropertyColumn& c : PropertyColumns()) {
    EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    // The width of a number is read from its maximum: 255 means one byte, 32767 or 65535 two, and
    // 2147483647 four. Texts and dates take their capacity plus the length byte, so a date of 8
    // characters counts 9; flags and characters take one byte.
    const std::size_t bytes = c.Type == ColumnType::Integer ? (c.Max > 65535 ? 4 : c.Max > 255 ? 2 : 1)
                              : c.Type == ColumnType::Text || c.Type == ColumnType::Date ? c.Capacity + 1
                                                                                          : 1;
    if (c.Part == RecordPart::Index) index += bytes;
    if (c.Part == RecordPart::Main) main += bytes;
    if (c.Part == RecordPart::Comment) comment += bytes;
  }
  EXPECT_EQ(index, IndexRecord::kSize);
  EXPECT_EQ(main, MainRecord::kSize);
  EXPECT_EQ(comment, CommentRecord::kSize);
}

// Samples each kind of column. Numbers have a range and capacity 0, texts and dates a capacity and
// no range, and derived columns neither. Signed and unsigned 16-bit fields differ only in their
// range: record_no runs from -32768 to 32767, floor_area from 0 to 65535.
TEST(PropertyColumns, NamedAndTypedAsTheTextFormsUseThem) {
  struct Case {
    const char* name;
    ColumnType type;
    RecordPart part;
    std::int64_t min, max;
    std::size_t capacity;
  };
  const Case cases[] = {
      {"database", ColumnType::Text, RecordPart::Derived, 0, 0, 0},
      {"record_no", ColumnType::Integer, RecordPart::Index, -32768, 32767, 0},
      {"area_code", ColumnType::Integer, RecordPart::Index, 0, 255, 0},
      {"price_code", ColumnType::Integer, RecordPart::Index, 0, 255, 0},
      {"feature_flag9", ColumnType::Flag, RecordPart::Index, 0, 0, 1},
      {"property_type", ColumnType::Character, RecordPart::Index, 0, 0, 1},
      {"main_record_no", ColumnType::Integer, RecordPart::Main, -32768, 32767, 0},
      {"floor_area", ColumnType::Integer, RecordPart::Main, 0, 65535, 0},
      {"price", ColumnType::Integer, RecordPart::Main, -2147483648LL, 2147483647LL, 0},
      {"extra_link6", ColumnType::Integer, RecordPart::Main, -32768, 32767, 0},
      {"feature9_detail_a", ColumnType::Character, RecordPart::Main, 0, 0, 1},
      {"entry_date", ColumnType::Date, RecordPart::Main, 0, 0, 8},
      {"rooms_line1", ColumnType::Text, RecordPart::Main, 0, 0, 60},
      {"address", ColumnType::Text, RecordPart::Main, 0, 0, 48},
      {"remark3", ColumnType::Text, RecordPart::Comment, 0, 0, 60},
      {"comment_main_record_no", ColumnType::Integer, RecordPart::Comment, -32768, 32767, 0},
      {"entry_date_iso", ColumnType::IsoDate, RecordPart::Derived, 0, 0, 0},
      {"area_unit", ColumnType::Text, RecordPart::Derived, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto at = ColumnIndex(c.name);
    // Asserted rather than expected, because the index is dereferenced on the next line.
    ASSERT_TRUE(at) << c.name;
    const PropertyColumn& col = PropertyColumns()[*at];
    EXPECT_EQ(col.Type, c.type) << c.name;
    EXPECT_EQ(col.Part, c.part) << c.name;
    EXPECT_EQ(col.Min, c.min) << c.name;
    EXPECT_EQ(col.Max, c.max) << c.name;
    EXPECT_EQ(col.Capacity, c.capacity) << c.name;
  }
  // Lookup takes the snake case name only; the name of the record's field is not found.
  EXPECT_FALSE(ColumnIndex("RecordNo"));
}

// Looks at every column under two databases, since the rule can depend on the database, and
// collects the columns that an import cannot leave out.
TEST(PropertyColumns, EveryColumnCarriesTheRuleAnImportReadsItBy) {
  std::set<std::string> required, requiredInRecalls;
  for (const PropertyColumn& c : PropertyColumns()) {
    for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls}) {
      const ImportRule& rule = ImportRuleFor(c, db);
      // A number is read on every import, and so is a letter that depends on no flag. A letter
      // with a flag counts as a detail of that flag and is therefore not required by itself.
      const bool readAlways =
          rule.Kind == ImportKind::Number || (rule.Kind == ImportKind::Letter && rule.Flag == nullptr);
      // Without a default there is nothing to put in place of an absent column, so it is required.
      if (readAlways && rule.Default == nullptr)
        (db == DatabaseNo::Recalls ? requiredInRecalls : required).insert(c.Name);
      if (rule.Flag != nullptr) {
        // A detail's flag is a flag column before it, read first.
        const auto flag = ColumnIndex(rule.Flag);
        ASSERT_TRUE(flag) << c.Name;
        EXPECT_EQ(PropertyColumns()[*flag].Type, ColumnType::Flag) << c.Name;
        EXPECT_LT(*flag, *ColumnIndex(c.Name)) << c.Name;
      }
      if (rule.Kind == ImportKind::Number && c.Type == ColumnType::Integer) {
        // An import never takes a number the record cannot store.
        EXPECT_GE(rule.Min, c.Min) << c.Name;
        EXPECT_LE(rule.Max, c.Max) << c.Name;
      }
      if (rule.Kind == ImportKind::Text) {
        EXPECT_EQ(c.Type, ColumnType::Text) << c.Name;
      }
    }
    // Only a field of a record is stored; a derived column is computed on export.
    EXPECT_EQ(c.Part == RecordPart::Derived, c.Value != nullptr) << c.Name;
  }
  // The columns an import cannot do without, as the documents list them
  // (district is required as well, by code or by district_name).
  const std::set<std::string> expected{"bedrooms", "property_type", "furnishing", "floor_area", "price", "floors"};
  EXPECT_EQ(required, expected);
  std::set<std::string> recalls = expected;
  // Recalls need the month and year of the recall on top of the common columns; for rentals the
  // same two columns must not be required.
  recalls.insert({"recall_month", "recall_year"});
  EXPECT_EQ(requiredInRecalls, recalls);
  // The district has an import kind of its own, so the loop above never counts it as required and
  // it is checked separately.
  EXPECT_EQ(PropertyColumns()[*ColumnIndex("district")].Import.Kind, ImportKind::District);
}

TEST(RealText, TheShortestTextThatReadsBackTheSameNumber) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"}, {1234.5, "1234.5"}, {0.1, "0.1"}, {-2.25, "-2.25"}, {1e300, "1e+300"}, {100.0, "100"},
  };
  for (const auto& [value, text] : cases) {
    // Starts from a text that is not empty to show that the number is appended and what was there
    // is kept.
    std::string out = "x";
    AppendRealText(out, value);
    EXPECT_EQ(out, std::string("x") + text);
  }
}

TEST(PropertyRow, TakesEachValueFromItsRecordAndNullsAMissingRecord) {
  IndexRecord ix;
  ix.RecordNo = 7;
  ix.District = 4;
  MainRecord mr;
  mr.FloorArea = 1234;
  mr.Price = -5;
  mr.EntryDate = "25/12/93";
  mr.AvailableDate = "00/00/00";
  mr.Address = "\x9C\xC9\xCD\xBB";  // pound sign and box corners
  DistrictNameList names;
  names[4] = "HAPPY VALLEY";
  // With both switches true the row reads 25/12/93 with the day first and gives the area unit as
  // m2.
  RowContext ctx{DatabaseNo::Sales, true, true, &names};
  std::vector<FieldValue> row;
  // The comment record is left out, so its columns, remark1 among them, have to come out as null
  // rather than as empty texts or zeros.
  FillPropertyRow(PropertyParts{&ix, &mr, nullptr}, ctx, row);
  // Captures the row by reference, so it also reads the values of the second fill below. The name
  // must be that of an existing column, as the index is dereferenced unchecked.
  auto at = [&](const char* n) -> const FieldValue& { return row[*ColumnIndex(n)]; };
  EXPECT_EQ(at("database").text, "sales");
  EXPECT_EQ(at("record_no").number, 7);
  EXPECT_EQ(at("floor_area").number, 1234);
  EXPECT_EQ(at("price").number, -5);
  EXPECT_EQ(at("address").text, "\u00A3\u2554\u2550\u2557");
  EXPECT_EQ(at("district_name").text, "HAPPY VALLEY");
  EXPECT_EQ(at("entry_date_iso").kind, FieldValue::Kind::Date);
  EXPECT_EQ(at("entry_date_iso").text, "1993-12-25");
  // 00/00/00 stands for no date, so the ISO column is null although the record holds a text.
  EXPECT_EQ(at("available_date_iso").kind, FieldValue::Kind::Null);
  EXPECT_EQ(at("area_unit").text, "m2");
  EXPECT_EQ(at("remark1").kind, FieldValue::Kind::Null);
  EXPECT_EQ(at("comment_main_record_no").kind, FieldValue::Kind::Null);

  ix.District = 29;  // no such district: no name
  // Fills the same vector again, now without a main record: floor_area was 1234 a moment ago and
  // must become null, so no value may survive from the previous row.
  FillPropertyRow(PropertyParts{&ix, nullptr, nullptr}, ctx, row);
  EXPECT_EQ(at("district_name").kind, FieldValue::Kind::Null);
  EXPECT_EQ(at("floor_area").kind, FieldValue::Kind::Null);
  EXPECT_EQ(at("entry_date_iso").kind, FieldValue::Kind::Null);
}

// All 256 byte values go to UTF-8 and back in one text. That only works if no two bytes share a
// character, control codes included.
TEST(PropertyText, EveryByteOfTheCodePageComesBackFromItsUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = TextToUtf8(all);
  const auto back = TextFromUtf8(utf8);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  EXPECT_EQ(TextToUtf8("\x9C 5"), "\u00A3 5");
  EXPECT_EQ(TextToUtf8("\xB0\xDB\xC4"), "\u2591\u2588\u2500");
  // The length is given explicitly, since a plain literal would end at the zero byte. Zero becomes
  // the visible symbol U+2400, so the UTF-8 text contains no NUL.
  EXPECT_EQ(TextToUtf8(std::string(1, '\0')), "\u2400");
  EXPECT_FALSE(TextFromUtf8("\u20AC"));  // the euro sign is not in the code page
  EXPECT_FALSE(TextFromUtf8("\xFF"));    // not UTF-8
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, so 01/01/80 is 1980 and 31/12/79
// is 2079. The century is settled before the day is checked: 29/02/00 is valid because 2000 is a
// leap year. All zeros is a status of its own, apart from texts that cannot be read.
TEST(DateText, ReadInTheConfiguredOrderWithTheTwoDigitYearRule) {
  using S = DateReading::Status;
  struct Case {
    const char* text;
    bool european;
    S status;
    const char* iso;
  };
  // The same text is tried in both orders: 03/04/88 is 3 April with the day first and 4 March with
  // the month first. The form is strict, with two digits each and slashes between them.
  const Case cases[] = {
      {"25/12/93", true, S::Valid, "1993-12-25"},
      {"12/25/93", false, S::Valid, "1993-12-25"},
      {"25/12/93", false, S::Unreadable, ""},  // month 25
      {"03/04/88", true, S::Valid, "1988-04-03"},
      {"03/04/88", false, S::Valid, "1988-03-04"},
      {"01/01/80", true, S::Valid, "1980-01-01"},
      {"31/12/79", true, S::Valid, "2079-12-31"},
      {"01/01/00", true, S::Valid, "2000-01-01"},
      {"29/02/88", true, S::Valid, "1988-02-29"},
      {"29/02/89", true, S::Unreadable, ""},
      {"29/02/00", true, S::Valid, "2000-02-29"},
      {"31/04/88", true, S::Unreadable, ""},
      {"00/00/00", true, S::NoDate, ""},
      {"00/00/00", false, S::NoDate, ""},
      {"00/01/88", true, S::Unreadable, ""},
      {"", true, S::Unreadable, ""},
      {"1/1/88", true, S::Unreadable, ""},
      {"01-01-88", true, S::Unreadable, ""},
      {"0a/01/88", true, S::Unreadable, ""},
  };
  for (const Case& c : cases) {
    const DateReading r = ReadDateText(c.text, c.european);
    EXPECT_EQ(r.status, c.status) << c.text << " european " << c.european;
    EXPECT_EQ(r.iso, c.iso) << c.text;
  }
}

// The reverse of ReadDateText. Only 1980-01-01 to 2079-12-31 can be written: 1979-12-31 would
// become 31/12/79 and read back as 2079, so it is refused. Dates that do not exist and other
// spellings, such as a one-digit month or slashes, are refused too.
TEST(DateText, IsoDatesGoBackInTheConfiguredOrderWithinTheTwoDigitYears) {
  struct Case {
    const char* iso;
    bool european;
    const char* text;  // nullptr: refused
  };
  const Case cases[] = {
      {"1993-12-25", true, "25/12/93"},  {"1993-12-25", false, "12/25/93"},
      {"1980-01-01", true, "01/01/80"},  {"2079-12-31", false, "12/31/79"},
      {"2000-02-29", true, "29/02/00"},  {"1979-12-31", true, nullptr},  // before the two-digit years
      {"2080-01-01", true, nullptr},     {"1989-02-29", true, nullptr},
      {"1988-13-01", true, nullptr},     {"1988-04-31", true, nullptr},
      {"1988-4-01", true, nullptr},      {"88-04-01", true, nullptr},
      {"1988/04/01", true, nullptr},     {"", true, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = DateTextForIso(c.iso, c.european);
    if (c.text == nullptr) {
      EXPECT_FALSE(text) << c.iso;
    } else {
      ASSERT_TRUE(text) << c.iso;
      EXPECT_EQ(*text, c.text);
      // Reading the result back in the same order has to give the original date, which ties the
      // two functions to one century rule.
      EXPECT_EQ(ReadDateText(*text, c.european).iso, c.iso);  // and read again the same day
    }
  }
}

// A digit stays with the word before it, and a capital after it starts a new word: Feature9DetailA
// becomes feature9_detail_a, with no break before the 9.
TEST(SnakeCase, WordsSplitAtCapitalsAfterSmallLettersAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"RecordNo", "record_no"},           {"FeatureFlag1", "feature_flag1"},
      {"Feature9DetailA", "feature9_detail_a"}, {"RoomsLine1", "rooms_line1"},
      {"YesNo1LabelUpper", "yes_no1_label_upper"}, {"InUse", "in_use"},
  };
  for (const auto& [field, name] : cases) EXPECT_EQ(SnakeCase(field), name);
}

// The cases agree with one code step per 3 m2 or per 30 ft2, so 300 gives 100 in metres and 10 in
// feet. A switch of unit converts the area but keeps the code, so a code may also fit through the
// other unit: 900 ft2 has code 30 and becomes 84 m2, whose own code would be 28.
TEST(AreaCode, FitsTheConfiguredUnitOrASwitchIntoIt) {
  struct Case {
    int code, area;
    bool metric, fits;
  };
  const Case cases[] = {
      {100, 300, true, true},    // 300 m2
      {10, 300, true, false},    // the feet code of 300, in a metric file
      {10, 300, false, true},    // 300 ft2
      {100, 3228, false, true},  // 300 m2 switched to feet keeps 100
      {100, 3228, true, false},  // no switch into metres gives 3228 m2 the code 100
      {30, 84, true, true},      // 900 ft2 switched to 84 m2 keeps 30
      {30, 84, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AreaCodeFitsUnit(static_cast<std::uint8_t>(c.code), static_cast<std::uint16_t>(c.area), c.metric), c.fits)
        << c.code << " for " << c.area << (c.metric ? " m2" : " ft2");
}

// Here the unit is not known, so a code passes if it fits under either one: 10 for 300 is
// accepted, though the test above refuses it for a metric file. 65535 is a special case: 6500 m2
// would be 69940 ft2, more than 16 bits hold, so at that area the original size is lost and no
// code can be ruled out. One below, at 65534, the check applies again.
TEST(AreaCode, FitsTheAreaInEitherUnitOrAsKeptAcrossASwitch) {
  struct Case {
    int code, area;
    bool fits;
  };
  const Case cases[] = {
      {100, 300, true},    // 300 m2
      {10, 300, true},     // 300 ft2
      {100, 3228, true},   // 300 m2 converted to feet keeps 100
      {107, 3228, true},   // 3228 ft2 as such
      {30, 84, true},      // 900 ft2 (code 30) converted to 84 m2
      {31, 84, false},
      {99, 300, false},
      {0, 0, true},
      {AreaCodeFor(65535, true), 65535, true},
      {static_cast<std::uint8_t>(6500 / 3), 65535, true},  // a metric area too large for feet
      {7, 65535, true},                                   // so is every code there
      {255, 65534, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AreaCodeExplained(static_cast<std::uint8_t>(c.code), static_cast<std::uint16_t>(c.area)), c.fits)
        << c.code << " for " << c.area;
}

// As many keys as the record has fields, and no key twice. The group follows the setup stage and
// not the kind of value: european_dates belongs to data_checks, metric_areas to printer.
TEST(ConfigKeys, EveryFieldHasAUniqueKeyInTheGroupOfItsStage) {
  const auto& keys = ConfigKeys();
  ASSERT_EQ(keys.size(), RecordLayout<ConfigRecord>().size());
  std::set<std::string> seen;
  for (const ConfigKey& k : keys) EXPECT_TRUE(seen.insert(k.Key).second) << k.Key;
  const std::pair<const char*, const char*> cases[] = {
      {"video_mode", "screen"},          {"max_rent", "data_checks"},
      {"max_districts", "data_checks"},  {"european_dates", "data_checks"},
      {"metric_areas", "printer"},       {"prn_reset", "printer"},
      {"currency_symbol", "printer"},    {"client_page_length", "printer"},
      {"numeric1_label", "variable_fields"}, {"numeric2_suffix", "variable_fields"},
      {"yes_no1_comment", "variable_fields"}, {"numeric1_is_money", "variable_fields"},
      {"text2_label_upper", "derived"},  {"numeric2_abbrev", "derived"},
  };
  for (const auto& [key, group] : cases) {
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const ConfigKey& k) { return k.Key == key; });
    // Stops before the iterator is dereferenced if the key is missing.
    ASSERT_NE(it, keys.end()) << key;
    EXPECT_EQ(it->Group, group) << key;
  }
  // Entries carry converted values, not raw bytes: 123456 needs more than 16 bits, and the code
  // page byte 9C must arrive as a pound sign in UTF-8.
  ConfigRecord c;
  c.MaxRent = 123456;
  c.CurrencySymbol = "\x9C";
  for (const ConfigEntry& e : ConfigEntries(c)) {
    if (e.Key->Key == "max_rent") {
      EXPECT_EQ(e.Value.number, 123456);
    }
    if (e.Key->Key == "currency_symbol") {
      EXPECT_EQ(e.Value.text, "\u00A3");
    }
  }
}

}  // namespace
}  // namespace qv
