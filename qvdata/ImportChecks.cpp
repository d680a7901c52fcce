// ImportChecks: one row of an import checked and made into the three records of one property.
#include "qvdata/ImportChecks.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/AreaCode.h"
#include "common/ConvertRules.h"
#include "common/DistrictFile.h"
#include "common/Excerpt.h"
#include "common/GeneratedPrice.h"
#include "qvdata/DataChecks.h"

namespace qv {

namespace {

// The check of each column of PropertyColumns() for one kind of database.
struct ColumnChecks {
  // Pointers, not copies, kept in the statics of ChecksFor, so the rules ImportRuleFor returns
  // must live as long as the process.
  std::vector<const ImportRule*> byColumn;
  std::vector<std::size_t> flagOf;  // a detail's flag column, else npos
};

// Both tables are built on first use; the initialisation of a local static is thread-safe, which
// matters because rows are checked on several threads at once. Sales shares the table made for
// rentals.
const ColumnChecks& ChecksFor(DatabaseNo db) {
  auto build = [](DatabaseNo kind) {
    ColumnChecks c;
    for (const PropertyColumn& column : PropertyColumns()) {
      const ImportRule& rule = ImportRuleFor(column, kind);
      c.byColumn.push_back(&rule);
      // The optional is dereferenced without a test, so a rule's Flag must name an existing
      // column.
      c.flagOf.push_back(rule.Flag != nullptr ? *ColumnIndex(rule.Flag) : std::string::npos);
    }
    return c;
  };
  static const ColumnChecks recalls = build(DatabaseNo::Recalls);
  static const ColumnChecks others = build(DatabaseNo::Rentals);
  return db == DatabaseNo::Recalls ? recalls : others;
}

std::size_t Column(const char* name) { return *ColumnIndex(name); }

// The columns the rules below name, found once.
struct KnownColumns {
  std::size_t database = Column("database");
  std::array<std::size_t, 4> links{Column("record_no"), Column("main_record_no"), Column("comment_record_no"),
                                   Column("comment_main_record_no")};
  std::size_t entryDate = Column("entry_date"), entryIso = Column("entry_date_iso");
  std::size_t availableDate = Column("available_date"), availableIso = Column("available_date_iso");
  std::size_t district = Column("district"), districtName = Column("district_name");
  std::size_t areaUnit = Column("area_unit");
  std::size_t floorArea = Column("floor_area"), areaCode = Column("area_code");
  std::size_t price = Column("price"), priceCode = Column("price_code");
  std::size_t numeric1 = Column("numeric1"), numeric2 = Column("numeric2");
};
// The struct looks up each name as it is constructed, so a misspelt column name shows at the first
// row and not at the one rule that uses it.
const KnownColumns& Known() {
  static const KnownColumns known;
  return known;
}

// A value as a refusal quotes it: a long one by its start and its length.
std::string Quoted(std::string_view utf8) {
  const std::string_view head = ExcerptHead(utf8);
  return "\"" + std::string(head) + "\"" + ExcerptTail(utf8, head);
}

// The letters "ABC" become "A", "B" or "C", each in its own quotes: a comma goes between letters,
// except that " or " goes before the last.
std::string LettersAllowed(std::string_view letters) {
  std::string out;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i > 0) out += i + 1 == letters.size() ? " or " : ", ";
    out += Quoted(std::string_view(&letters[i], 1));
  }
  return out;
}

// A range of one value is written as that value alone: 1 and 28 give 1..28, but 5 and 5 give 5.
std::string RangeText(std::int64_t min, std::int64_t max) {
  return min == max ? std::to_string(min) : std::to_string(min) + ".." + std::to_string(max);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The whole text must be one decimal number that fits 64 bits. " 12 " gives 12, while "12a",
// "1.5", "+5", a blank text and an overflowing one give nothing, because from_chars takes no plus
// sign and must stop exactly at the end.
std::optional<std::int64_t> ParseWhole(std::string_view s) {
  s = TrimBlanks(s);
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A cell's text in the PC code page into `out`; false when it has a
// character the code page lacks. Printable ASCII, nearly every cell, is the
// same bytes in both.
bool PrintableAscii(std::string_view text) {
  // Eight bytes are tested at once through the top bit of each. Subtracting 0x20 sets it for a
  // byte below 0x20 (0x1F becomes 0xFF), and ~w leaves out the bytes that had it set before;
  // adding 1 sets it for 0x7F, and w itself shows 0x80 and above. A borrow or carry into the next
  // byte only starts at a byte that is refused anyway, so it cannot turn a good word into a bad
  // one.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w = 0;
    // Copied with memcpy because the text may start at any address, where reading it through a
    // 64-bit pointer would be undefined.
    std::memcpy(&w, text.data() + i, 8);
    // A byte below 0x20, or of 0x7F and above, in the word.
    if ((((w - kOnes * 0x20) & ~w) | ((w + kOnes * 1) | w)) & kHigh) return false;
  }
  // The last bytes, seven at most. Where char is signed, a byte of 0x80 or more is negative and
  // fails the first comparison; where it is unsigned, it fails the second.
  for (; i < text.size(); ++i)
    if (text[i] < 0x20 || text[i] > 0x7E) return false;
  return true;
}

bool CodePageText(std::string_view utf8, std::string& out) {
  if (PrintableAscii(utf8)) {
    out.assign(utf8);
    return true;
  }
  // Reached only by text with a control or non-ASCII character; when the conversion fails, `out`
  // is left untouched.
  std::optional<std::string> text = TextFromUtf8(utf8);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// Independent of the locale, and letters outside a to z are left as they are.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether two texts are the same once a to z are taken as A to Z.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The code of a district name of District.DTA, matched without regard to case
// (every row names one: compared in place, without a copy of each name).
std::optional<std::int64_t> DistrictForName(const DistrictNameList& names, std::string_view name) {
  const std::string_view wanted = TrimBlanks(name);
  // Codes start at 1 and entries without a name are skipped. If two districts bear the same name,
  // the lower code is returned.
  for (int d = 1; d <= kDistrictCount; ++d) {
    const auto& known = names[static_cast<std::size_t>(d)];
    if (known && SameIgnoringAsciiCase(TrimBlanks(*known), wanted)) return d;
  }
  return std::nullopt;
}

// One row on its way into records: each column's value once read (a number,
// or text in the PC code page), and what was refused or warned about.
// The values of a row being read, kept from row to row by each thread so
// that their room is made once.
struct RowValues {
  // The three vectors are indexed by the column's place in PropertyColumns(), and a column uses
  // `numbers`, `texts` or both according to its kind.
  std::vector<std::int64_t> numbers;
  std::vector<std::string> texts;
  // False both for a cell that was not given and for one that was refused; the Finish methods tell
  // these apart by asking whether Cell(i) holds anything.
  std::vector<bool> ok;

  RowValues& Cleared() {
    const std::size_t columns = PropertyColumns().size();
    numbers.assign(columns, 0);
    texts.resize(columns);
    // Each string is cleared in place instead of being replaced, so that its buffer survives to
    // the next row.
    for (std::string& t : texts) t.clear();
    ok.assign(columns, false);
    return *this;
  }
};

// Hands out the same object each time, emptied, so a thread can have only one RowReader in use:
// making a second one would wipe the values of the first.
RowValues& ThisThreadsRowValues() {
  thread_local RowValues values;
  return values.Cleared();
}

// Used once per row, in a fixed order: ReadColumns, then the Finish methods, then Refused, and
// Fill only if nothing was refused. It holds references to the row, the context and the finding
// lists, so these must outlive it.
class RowReader {
 public:
  RowReader(const ImportRow& row, const ImportContext& context, std::vector<Finding>& refusals,
            std::vector<Finding>& warnings)
      : row_(row),
        context_(context),
        checks_(ChecksFor(context.Database)),
        refusals_(refusals),
        warnings_(warnings),
        where_(PlaceOf(row)),
        values_(ThisThreadsRowValues()),
        numbers_(values_.numbers),
        texts_(values_.texts),
        ok_(values_.ok) {}

  bool Refused() const { return refused_; }

  // A row shorter than the column list counts as having nothing in the columns it lacks.
  std::optional<std::string_view> Cell(std::size_t i) const {
    return i < row_.Cells.size() ? row_.Cells[i] : std::nullopt;
  }

  // Reading goes on after a refusal, so one pass over a row can report several of its columns.
  void Refuse(std::size_t i, const std::string& found, const std::string& allowed) {
    refusals_.push_back(Finding{false, where_, PropertyColumns()[i].Name, found, allowed});
    refused_ = true;
  }
  // Leaves refused_ alone: a row with nothing but warnings is still built, and under Strict it is
  // RunImport that counts them as refusals.
  void Warn(std::size_t i, std::int64_t value, const std::string& allowed) {
    warnings_.push_back(Finding{false, where_, PropertyColumns()[i].Name, std::to_string(value), allowed});
  }

  // Reads every column by its check; the dates, the district and the codes
  // are read here and finished by Finish.
  void ReadColumns() {
    // The order of the columns matters: ReadLetter looks at the flag of a detail, so a flag column
    // has to come before the details that depend on it.
    for (std::size_t i = 0; i < PropertyColumns().size(); ++i) ReadColumn(i);
  }

  void ReadColumn(std::size_t i) {
    const ImportRule& check = *checks_.byColumn[i];
    const std::optional<std::string_view> cell = Cell(i);
    switch (check.Kind) {
      case ImportKind::Link:
      case ImportKind::Database:
      // Whatever such a cell holds is disregarded here. The links are numbered afresh by
      // FinishCodes, and the database was compared before the reader was made.
      case ImportKind::Ignored: return;
      case ImportKind::Number: {
        if (!cell && check.Default == nullptr) return Refuse(i, "nothing", "a whole number " + RangeText(check.Min, check.Max));
        // A default takes the same path as a given cell, so it too must parse and lie within the
        // range.
        const std::string_view text = cell ? std::string_view(*cell) : std::string_view(check.Default);
        const auto v = ParseWhole(text);
        if (!v || *v < check.Min || *v > check.Max)
          return Refuse(i, Quoted(text), "a whole number " + RangeText(check.Min, check.Max));
        numbers_[i] = *v;
        ok_[i] = true;
        return;
      }
      case ImportKind::Code: {
        // A code left out is no error: ok_ stays false, which tells FinishCodes to compute it.
        if (!cell) return;
        const auto v = ParseWhole(*cell);
        if (!v || *v < check.Min || *v > check.Max)
          return Refuse(i, Quoted(*cell), "a whole number 0..255, or nothing to have it computed");
        numbers_[i] = *v;
        ok_[i] = true;
        return;
      }
      case ImportKind::Letter: return ReadLetter(i, check, cell);
      case ImportKind::Text:
      case ImportKind::Date:
      case ImportKind::IsoDate:
      case ImportKind::District:
      case ImportKind::DistrictName:
      case ImportKind::AreaUnit: {
        // For plain text, nothing given means an empty field, which Fill writes from the cleared
        // string; the other kinds are settled by their Finish methods.
        if (!cell) return;
        std::string& text = texts_[i];
        if (!CodePageText(*cell, text)) return Refuse(i, Quoted(*cell), "characters of the PC code page (437)");
        const std::size_t capacity = PropertyColumns()[i].Capacity;
        // Measured after conversion, when each character is one byte: an accented letter that
        // takes two bytes in UTF-8 counts once against the capacity.
        if (check.Kind == ImportKind::Text && text.size() > capacity) {
          const std::size_t characters = text.size();
          text.clear();
          // The length is added only when the excerpt shows the whole cell, since a shortened
          // quotation already states it.
          return Refuse(i, ExcerptHead(*cell).size() < cell->size() ? Quoted(*cell)
                                   : Quoted(*cell) + " (" + std::to_string(characters) + " characters)",
                        "at most " + std::to_string(capacity) + " characters");
        }
        ok_[i] = true;
        return;
      }
    }
  }

  void ReadLetter(std::size_t i, const ImportRule& check, const std::optional<std::string_view> cell) {
    auto allowed = [&] { return LettersAllowed(check.Letters); };
    if (check.Flag != nullptr) {
      const std::size_t flag = checks_.flagOf[i];
      if (!ok_[flag]) return;  // the flag itself was refused
      // Without a "Y" in the flag the detail is stored as a blank, and a letter given in the cell
      // is dropped without a finding.
      if (texts_[flag] != "Y") {
        texts_[i] = " ";
        ok_[i] = true;
        return;
      }
      // Under a "Y" the rule's default is not used: the letter must be given.
      if (!cell || *cell == " ")
        return Refuse(i, cell ? Quoted(*cell) : "nothing",
                      allowed() + " as " + PropertyColumns()[flag].Name + " is \"Y\"");
    } else if (!cell && check.Default == nullptr) {
      return Refuse(i, "nothing", allowed());
    }
    const std::string_view utf8 = cell ? *cell : std::string_view(check.Default);
    std::string& text = texts_[i];
    // The comparison is case-sensitive, and the conversion has to come first because it fills the
    // text that the other two conditions look at.
    if (!CodePageText(utf8, text) || text.size() != 1 ||
        std::string_view(check.Letters).find(text[0]) == std::string_view::npos) {
      text.clear();
      return Refuse(i, Quoted(utf8), allowed());
    }
    ok_[i] = true;
  }

  // The ISO date wins over nothing, the stored text is kept as it is, and
  // both given must name the same day.
  void FinishDate(std::size_t t, std::size_t iso) {
    const char* isoColumn = PropertyColumns()[iso].Name.c_str();
    const bool european = context_.Config.IsEuropean();
    const std::string order = european ? "dd/mm/yy" : "mm/dd/yy";
    std::optional<std::string> fromIso;
    if (ok_[iso]) {
      // The ISO day is put in the configured order, so 1995-03-09 becomes 09/03/95 where the
      // configuration is European and 03/09/95 elsewhere.
      fromIso = DateTextForIso(texts_[iso], european);
      if (!fromIso) return Refuse(iso, Quoted(*Cell(iso)), "a date yyyy-mm-dd from 1980-01-01 to 2079-12-31");
    } else if (Cell(iso)) {
      return;  // refused already
    }
    if (ok_[t]) {
      if (ReadDateText(texts_[t], european).status == DateReading::Status::Unreadable)
        return Refuse(t, Quoted(*Cell(t)), "a date " + order + " or 00/00/00");
      // The two are compared as text, so a stored 00/00/00 beside a real ISO date is refused as
      // well.
      if (fromIso && *fromIso != texts_[t])
        return Refuse(t, Quoted(*Cell(t)), "the day of " + std::string(isoColumn) + " " + texts_[iso] + " (" +
                                               *fromIso + "), or nothing");
      return;
    }
    if (Cell(t)) return;  // refused already
    // With neither column given, the date becomes 00/00/00, the form accepted above for no date.
    texts_[t] = fromIso.value_or("00/00/00");
    ok_[t] = true;
  }

  // The district may come as a number or a name in the code column, or as a name in the name
  // column. The code column is read first, and the name column then either supplies the district
  // or confirms it.
  void FinishDistrict() {
    const std::size_t code = Known().district, name = Known().districtName;
    const ImportRule& check = *checks_.byColumn[code];
    const std::string allowed = "a district code " + RangeText(check.Min, check.Max) + " or a name of District.DTA";
    // Reports its own refusal, so a caller that gets nothing back simply returns.
    auto byName = [&](std::size_t column) -> std::optional<std::int64_t> {
      if (!context_.Districts) {
        Refuse(column, Quoted(*Cell(column)), "a district code 1..28 (there is no District.DTA to find names in)");
        return std::nullopt;
      }
      const auto d = DistrictForName(*context_.Districts, *Cell(column));
      if (!d) Refuse(column, Quoted(*Cell(column)), allowed);
      return d;
    };
    std::optional<std::int64_t> district;
    if (ok_[code]) {
      const auto number = ParseWhole(texts_[code]);
      const std::string_view trimmed = TrimBlanks(texts_[code]);
      const bool digits = !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
      // A negative number such as -3 is treated as a code out of range, not looked up as a name.
      // Digits too many for 64 bits give no number and go to the name lookup.
      if (number && (digits || trimmed[0] == '-')) {
        if (*number < check.Min || *number > check.Max) return Refuse(code, Quoted(*Cell(code)), allowed);
        district = number;
      } else {
        district = byName(code);
        if (!district) return;
      }
    }
    if (ok_[name]) {
      if (!district) {
        district = byName(name);
        // The name is compared only when District.DTA has one for this code; otherwise the code
        // decides alone.
        if (!district) return;
      } else if (context_.Districts && (*context_.Districts)[static_cast<std::size_t>(*district)]) {
        // Both given: the name must be the code's, else one of them was edited alone.
        const auto named = DistrictForName(*context_.Districts, *Cell(name));
        // Compares optionals, so a name that matches no district differs from the code and is
        // refused too.
        if (named != district)
          return Refuse(name, Quoted(*Cell(name)),
                        Quoted(*(*context_.Districts)[static_cast<std::size_t>(*district)]) + ", the name of district " +
                            std::to_string(*district) + ", or nothing");
      }
    } else if (!district && !Cell(code) && !Cell(name)) {
      return Refuse(code, "nothing", allowed);
    }
    // Still without a district here means that a given cell was refused while the columns were
    // read.
    if (!district) return;
    // The column was read as text; its number is set here because an integer field of a record is
    // filled from numbers_.
    numbers_[code] = *district;
    district_ = district;
  }

  // Compares without converting: areas given in the other unit would otherwise be stored as if
  // they were in the configured one.
  void FinishAreaUnit() {
    const std::size_t unit = Known().areaUnit;
    const std::string_view configured = AreaUnit(context_.Config.IsMetric());
    if (ok_[unit] && texts_[unit] != configured)
      Refuse(unit, Quoted(*Cell(unit)),
             Quoted(configured) + ", the unit QVCONFIG.DAT measures areas in (or nothing)");
  }

  // Needs FinishDistrict to have run, since the data checks at the end use district_.
  void FinishCodes(std::int16_t k) {
    const ConfigRecord& config = context_.Config;
    const bool sales = context_.Database == DatabaseNo::Sales;
    // All four links get the same number, which ties the three records together: the first
    // property gets 0 in each, the next one 1.
    for (const std::size_t link : Known().links) numbers_[link] = k;

    const std::size_t area = Known().floorArea, areaCode = Known().areaCode;
    if (ok_[area]) {
      const auto floorArea = static_cast<std::uint16_t>(numbers_[area]);
      // A given code that fits the area is kept, so an unedited export returns its own bytes; one
      // that no longer fits, for example after the area was edited, is replaced without a finding.
      const bool keep = ok_[areaCode] && AreaCodeFitsUnit(static_cast<std::uint8_t>(numbers_[areaCode]), floorArea,
                                                          config.IsMetric());
      if (!keep) numbers_[areaCode] = AreaCodeFor(floorArea, config.IsMetric());
    }
    const std::size_t price = Known().price, priceCode = Known().priceCode;
    if (ok_[price]) {
      // Only sales are measured against the sale ceiling; rentals and recalls both use the rent
      // ceiling.
      const std::int32_t ceiling = sales ? config.MaxSalePrice : config.MaxRent;
      const auto p = static_cast<std::int32_t>(numbers_[price]);
      const std::uint8_t converted = RecodePrice(p, ceiling, PriceDivisor(ceiling));
      // Two computations can give different codes for one price, and a given code is kept if it
      // equals either. Any other is replaced by the RecodePrice value, again without a finding.
      const bool keep = ok_[priceCode] && (numbers_[priceCode] == converted ||
                                           numbers_[priceCode] == GeneratedPriceCode(p, PriceScale(ceiling)));
      if (!keep) numbers_[priceCode] = converted;
    }

    // The data checks of the configuration, as warnings, judged as qvdata check judges them.
    const auto read = [&](std::size_t i) { return ok_[i] ? std::optional<std::int64_t>(numbers_[i]) : std::nullopt; };
    // A column that was not read is passed as nothing, so no check is made on the 0 it was cleared
    // to.
    const DataCheckValues values{district_, read(area), read(Known().numeric1), read(Known().numeric2), read(price)};
    for (const OutsideDataCheck& o : OutsideDataChecks(config, context_.Database, values))
      Warn(*ColumnIndex(o.Column), o.Value, o.Allowed);
  }

  // Writes the values into the records, field by field in the records' own order.
  template <class R>
  void Fill(R& record, RecordPart part) {
    // Starts at the first column of the part and takes the rest in sequence, so the columns of a
    // part must stand together and in the order in which VisitFields visits the fields. The search
    // has no end test: each part needs at least one column.
    std::size_t at = 0;
    const auto& columns = PropertyColumns();
    while (columns[at].Part != part) ++at;
    Filler f{*this, at};
    R::VisitFields(record, f);
  }

 private:
  struct Filler {
    RowReader& r;
    std::size_t at;
    template <class T>
    void operator()(const char*, T& v) {
      // Tested before the integers because char is an integral type too and would otherwise be
      // filled from numbers_.
      if constexpr (std::is_same_v<T, char>) {
        v = r.texts_[at++][0];
      } else if constexpr (std::is_integral_v<T>) {
        // The cast narrows silently, so the range in the column's rule has to fit the field.
        v = static_cast<T>(r.numbers_[at++]);
      } else if constexpr (std::is_same_v<T, std::array<std::int16_t, 6>>) {
        // One field takes six consecutive columns, so `at` moves on by six.
        for (std::int16_t& link : v) link = static_cast<std::int16_t>(r.numbers_[at++]);
      } else {
        v = T();  // unused bytes are zero, as the generator leaves them
        v.Assign(r.texts_[at++]);
      }
    }
  };

  const ImportRow& row_;
  const ImportContext& context_;
  const ColumnChecks& checks_;
  std::vector<Finding>& refusals_;
  std::vector<Finding>& warnings_;
  std::string where_;
  // Must stay declared before the three references below: members are initialised in order of
  // declaration, and those are bound to its vectors.
  RowValues& values_;
  std::vector<std::int64_t>& numbers_;
  std::vector<std::string>& texts_;
  std::vector<bool>& ok_;
  bool refused_ = false;
  std::optional<std::int64_t> district_;  // the district, once read
};

}  // namespace

std::string LineName(std::uint64_t line) { return "line " + std::to_string(line); }
std::string RowName(std::uint64_t row) { return "row " + std::to_string(row); }
std::string PlaceOf(const ImportRow& row) { return row.SheetRow ? RowName(row.Line) : LineName(row.Line); }

// RunImport numbers the rows with this before they are checked, so it has to agree with
// BuildProperty on which rows are left out. For rentals, the rows rentals, sales, rentals make
// properties 0 and 1. A missing or unknown name gives false: such a row takes a number, and an
// unknown name is refused later.
bool OfAnotherDatabase(const ImportRow& row, DatabaseNo db) {
  const std::size_t database = Known().database;
  if (database >= row.Cells.size() || !row.Cells[database]) return false;
  const auto named = DatabaseForKey(TrimBlanks(*row.Cells[database]));
  return named && *named != db;
}

// Runs on several threads at once; it reads the shared context and writes only to its arguments
// and the thread's own row values. Findings are appended to the lists, and `out` is filled only
// for Built, so after another outcome it may still hold an earlier row.
RowOutcome BuildProperty(const ImportRow& row, std::int16_t k, const ImportContext& context, ImportedProperty& out,
                         std::vector<Finding>& refusals, std::vector<Finding>& warnings) {
  const std::size_t database = Known().database;
  if (database < row.Cells.size() && row.Cells[database]) {
    const auto db = DatabaseForKey(TrimBlanks(*row.Cells[database]));
    if (!db) {
      refusals.push_back(Finding{false, PlaceOf(row), "database", Quoted(*row.Cells[database]),
                                 "\"rentals\", \"recalls\" or \"sales\""});
      return RowOutcome::Refused;
    }
    // Returns before anything else is read, so a row of another database gives no findings,
    // however bad its other cells are.
    if (*db != context.Database) return RowOutcome::OtherDatabase;
  }
  RowReader r(row, context, refusals, warnings);
  r.ReadColumns();
  r.FinishDate(Known().entryDate, Known().entryIso);
  r.FinishDate(Known().availableDate, Known().availableIso);
  r.FinishDistrict();
  r.FinishAreaUnit();
  r.FinishCodes(k);
  // Checked after all the steps, so that the findings of every one are reported together, and
  // before Fill, which relies on each value having been settled.
  if (r.Refused()) return RowOutcome::Refused;
  r.Fill(out.Index, RecordPart::Index);
  r.Fill(out.Main, RecordPart::Main);
  r.Fill(out.Comment, RecordPart::Comment);
  return RowOutcome::Built;
}

}  // namespace qv
