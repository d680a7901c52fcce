// The three records of every property database: IndexRecord (22 bytes),
// MainRecord (315) and CommentRecord (186). Record k of the index, main and
// comment file of a database written by the generator belong to property k.
// Records keep their raw bytes: one read and written unchanged is the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/RecordCodec.h"
#include "common/ShortString.h"

namespace qv {

// Holds the in-memory form of the three records and ties each to its byte layout. A struct lists
// its fields once in VisitFields, and the codec walks that list: Decode passes a reader that fills
// the fields from the bytes, Encode a writer that puts them back. The same list gives each field
// the name that the text columns are built from. The call order there, not the member order,
// therefore fixes every offset in the file.
struct IndexRecord {
  static constexpr std::size_t kSize = 22;

  std::int16_t RecordNo = 0;
  std::int16_t AgeYears = 0;
  std::uint8_t AreaCode = 0;
  std::uint8_t PriceCode = 0;
  std::uint8_t Bedrooms = 0;
  std::uint8_t RecallMonth = 0;
  std::uint8_t RecallYear = 0;
  std::uint8_t District = 0;
  char PropertyType = ' ';
  char FeatureFlag1 = 'N';
  char FeatureFlag2 = 'N';
  char FeatureFlag3 = 'N';
  char FeatureFlag4 = 'N';
  char FeatureFlag5 = 'N';
  char FeatureFlag6 = 'N';
  char FeatureFlag7 = 'N';
  char FeatureFlag8 = 'N';
  char FeatureFlag9 = 'N';
  char Furnishing = 'U';
  std::uint8_t Deleted = 0;

  // Self is const when Encode walks the record and non-const when Decode fills it, so one list
  // serves both. The visitor is taken by reference because it carries the running offset from
  // field to field.
  template <class Self, class V>
  static void VisitFields(Self& s, V& v) {
    // Swapping two calls would still round-trip, since reading and writing move together, but
    // existing files would then be misread.
    v("RecordNo", s.RecordNo);
    v("AgeYears", s.AgeYears);
    v("AreaCode", s.AreaCode);
    v("PriceCode", s.PriceCode);
    v("Bedrooms", s.Bedrooms);
    v("RecallMonth", s.RecallMonth);
    v("RecallYear", s.RecallYear);
    v("District", s.District);
    v("PropertyType", s.PropertyType);
    v("FeatureFlag1", s.FeatureFlag1);
    v("FeatureFlag2", s.FeatureFlag2);
    v("FeatureFlag3", s.FeatureFlag3);
    v("FeatureFlag4", s.FeatureFlag4);
    v("FeatureFlag5", s.FeatureFlag5);
    v("FeatureFlag6", s.FeatureFlag6);
    v("FeatureFlag7", s.FeatureFlag7);
    v("FeatureFlag8", s.FeatureFlag8);
    v("FeatureFlag9", s.FeatureFlag9);
    v("Furnishing", s.Furnishing);
    v("Deleted", s.Deleted);
  }
  static IndexRecord Decode(std::span<const std::uint8_t> b) { return DecodeRecord<IndexRecord>(b); }
  std::array<std::uint8_t, kSize> Encode() const { return EncodeRecord(*this); }
};

struct MainRecord {
  // 28 bytes of numbers, 7 single characters and 280 bytes of strings, each string[N] taking N +
  // 1. Encode writes into an array of this size without checking each field, so it must change
  // along with the list.
  static constexpr std::size_t kSize = 315;

  std::int16_t RecordNo = 0;
  std::uint16_t Numeric1 = 0;
  std::uint16_t Numeric2 = 0;
  std::uint16_t FloorArea = 0;
  std::int32_t Price = 0;
  std::int32_t CommentRecordNo = 0;
  std::array<std::int16_t, 6> ExtraLinks{};
  char Floors = '1';
  char Feature1Detail = ' ';
  // The details are not stored in numeric order: Feature2Detail comes last, at offset 34.
  char Feature3Detail = ' ';
  char Feature5Detail = ' ';
  char Feature9DetailA = ' ';
  char Feature9DetailB = ' ';
  char Feature2Detail = ' ';
  ShortString<8> EntryDate;
  ShortString<8> AvailableDate;
  ShortString<8> View;
  ShortString<60> RoomsLine1;
  ShortString<60> RoomsLine2;
  ShortString<26> LeaseText;
  ShortString<26> FeeText;
  ShortString<27> BuildingName;
  ShortString<48> Address;

  template <class Self, class V>
  static void VisitFields(Self& s, V& v) {
    v("RecordNo", s.RecordNo);
    v("Numeric1", s.Numeric1);
    v("Numeric2", s.Numeric2);
    v("FloorArea", s.FloorArea);
    v("Price", s.Price);
    v("CommentRecordNo", s.CommentRecordNo);
    // One call covers all six links; the codec loops over the array, taking 12 bytes from offset
    // 16.
    v("ExtraLinks", s.ExtraLinks);
    v("Floors", s.Floors);
    v("Feature1Detail", s.Feature1Detail);
    v("Feature3Detail", s.Feature3Detail);
    v("Feature5Detail", s.Feature5Detail);
    v("Feature9DetailA", s.Feature9DetailA);
    v("Feature9DetailB", s.Feature9DetailB);
    v("Feature2Detail", s.Feature2Detail);
    v("EntryDate", s.EntryDate);
    v("AvailableDate", s.AvailableDate);
    v("View", s.View);
    v("RoomsLine1", s.RoomsLine1);
    v("RoomsLine2", s.RoomsLine2);
    v("LeaseText", s.LeaseText);
    v("FeeText", s.FeeText);
    v("BuildingName", s.BuildingName);
    v("Address", s.Address);
  }
  // Throws std::invalid_argument for fewer than 315 bytes; extra bytes are ignored.
  static MainRecord Decode(std::span<const std::uint8_t> b) { return DecodeRecord<MainRecord>(b); }
  std::array<std::uint8_t, kSize> Encode() const { return EncodeRecord(*this); }
};

struct CommentRecord {
  static constexpr std::size_t kSize = 186;

  std::uint8_t InUse = 1;
  ShortString<60> Remark1;
  ShortString<60> Remark2;
  ShortString<60> Remark3;
  // Stored after the remarks, at offset 184, and two bytes wide where MainRecord's CommentRecordNo
  // takes four.
  std::int16_t MainRecordNo = 0;

  template <class Self, class V>
  static void VisitFields(Self& s, V& v) {
    v("InUse", s.InUse);
    v("Remark1", s.Remark1);
    v("Remark2", s.Remark2);
    v("Remark3", s.Remark3);
    v("MainRecordNo", s.MainRecordNo);
  }
  static CommentRecord Decode(std::span<const std::uint8_t> b) { return DecodeRecord<CommentRecord>(b); }
  std::array<std::uint8_t, kSize> Encode() const { return EncodeRecord(*this); }
};

}  // namespace qv
