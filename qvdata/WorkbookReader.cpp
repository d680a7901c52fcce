// WorkbookReader: one sheet of a workbook, its parts found through the package relationships and streamed row by row.
#include "qvdata/WorkbookReader.h"

#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string_view>

#include "platform/DosError.h"
#include "qvdata/WorkbookText.h"

namespace qv {

namespace {

// The number of bytes asked of an entry at once, 65536. Progress moves in steps of this size and
// runs ahead of the rows handed out, since a whole chunk is read before the parser sees it.
constexpr int kChunk = 1 << 16;

// "1024 MiB", or "2500 bytes" for a bound of no whole number of MiB.
std::string Amount(std::uint64_t bytes) {
  // An exact multiple of 1048576 is shifted down: 67108864 gives "64 MiB". One and a half MiB,
  // 1572864, leaves a remainder and is written in bytes, so the bound in a message is not rounded.
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// --- The archive ------------------------------------------------------------

class Archive {
 public:
  // Takes over `fd`. The failure branches close it here, because a constructor that throws runs no
  // destructor. Once zip_fdopen succeeds the descriptor belongs to the zip handle and must not be
  // closed separately.
  Archive(int fd, std::string name) : name_(std::move(name)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw WorkbookRefused("a workbook that is not a file (a pipe cannot be read out of order: give the file's name)");
    }
    int error = ZIP_ER_OK;
    zip_ = zip_fdopen(fd, 0, &error);
    if (zip_ == nullptr) {
      ::close(fd);
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      const int code = zip_error_code_zip(&e);
      zip_error_fini(&e);
      Fail(code, "");
    }
  }
  // Discarding closes the archive, and the descriptor with it, without writing anything back.
  // Entries opened from the archive must be closed before this runs.
  ~Archive() { zip_discard(zip_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  zip_t* Get() const { return zip_; }
  const std::string& Name() const { return name_; }

  // The entry of a part; part names are the same whatever their case.
  std::optional<zip_uint64_t> Find(const std::string& part) const {
    // The exact spelling is tried first, so that it wins when two entries differ in case alone.
    // The second search ignores case, and a negative index from both means the part is absent.
    zip_int64_t i = zip_name_locate(zip_, part.c_str(), 0);
    if (i < 0) i = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
    if (i < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(i);
  }

  // Reports a libzip error of the archive or of its part `part`.
  [[noreturn]] void Fail(int code, const std::string& part) const {
    // Empty for an error of the archive as a whole, which leaves the messages without a part name
    // in brackets.
    const std::string in = part.empty() ? "" : " (" + part + ")";
    switch (code) {
      // A failed read is a fault of the disk or file system, so it is reported as a DosError and
      // not as a refusal of the workbook's contents.
      case ZIP_ER_READ: throw DosError(kDiskReadError, name_);
      case ZIP_ER_MEMORY: throw std::bad_alloc();
      case ZIP_ER_NOZIP: throw WorkbookRefused("a file that is not a zip archive, or one cut short (every .xlsx workbook is one)");
      case ZIP_ER_NOPASSWD:
      case ZIP_ER_WRONGPASSWD:
      case ZIP_ER_ENCRNOTSUPP: throw WorkbookRefused("an encrypted workbook" + in + " (saved with a password)");
      case ZIP_ER_COMPNOTSUPP: throw WorkbookRefused("a part compressed by a method libzip cannot read" + in);
      case ZIP_ER_CRC: throw WorkbookRefused("a damaged archive: a part fails its CRC check" + in);
      default: {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        // The text is copied into a string because the pointer from zip_error_strerror belongs to
        // the error object and ends with zip_error_fini.
        const std::string what = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw WorkbookRefused("a damaged zip archive" + in + ": " + what);
      }
    }
  }

 private:
  std::string name_;
  zip_t* zip_ = nullptr;
};

// One part of the archive, uncompressed as it is read, at most `limit` bytes.
class Entry {
 public:
  Entry(const Archive& archive, zip_uint64_t index, std::string part, std::uint64_t limit)
      : archive_(archive), part_(std::move(part)), limit_(limit) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The size claimed by the archive's directory serves Progress alone. When it is not known,
    // size_ stays 0 and the entry can still be read.
    if (zip_stat_index(archive.Get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) size_ = st.size;
    file_ = zip_fopen_index(archive.Get(), index, 0);
    if (file_ == nullptr) archive.Fail(zip_error_code_zip(zip_get_error(archive.Get())), part_);
  }
  ~Entry() { zip_fclose(file_); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end. The bound counts the bytes
  // that come out, whatever the archive's directory claims.
  std::size_t Read(char* buffer, std::size_t size) {
    const zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0) archive_.Fail(zip_error_code_zip(zip_file_get_error(file_)), part_);
    read_ += static_cast<std::uint64_t>(n);
    // A total of exactly `limit_` bytes passes, and one byte more is refused. The check comes
    // after the bytes are unpacked into the buffer but before the parser is given them.
    if (read_ > limit_) throw WorkbookRefused(part_ + " of more than " + Amount(limit_) + " of XML");
    return static_cast<std::size_t>(n);
  }
  double Progress() const {
    // With 65536 of 262144 bytes read this is 0.25. The minimum holds the result at 1.0 when the
    // directory claims fewer bytes than come out, and an unknown or zero size gives 0.0 without a
    // division.
    return size_ == 0 ? 0.0 : std::min(1.0, static_cast<double>(read_) / static_cast<double>(size_));
  }
  const std::string& Part() const { return part_; }

 private:
  const Archive& archive_;
  std::string part_;
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
  zip_file_t* file_ = nullptr;
};

// --- XML through expat -----------------------------------------------------

constexpr std::string_view kMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The namespace of workbooks saved in the strict form. Name::Is accepts both, so the handlers need
// no separate case for it.
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// A name as expat gives it with namespaces: the namespace, '|', the local name.
struct Name {
  // Views into the string expat passed to the handler: they end with that handler call, so
  // whatever is kept longer must be copied.
  std::string_view uri, local;
  explicit Name(const XML_Char* name) {
    const std::string_view s(name);
    const std::size_t bar = s.find('|');
    if (bar == std::string_view::npos) {
      local = s;
    } else {
      uri = s.substr(0, bar);
      local = s.substr(bar + 1);
    }
  }
  // An element of the spreadsheet's own vocabulary.
  bool Is(std::string_view name) const {
    return local == name && (uri == kMainTransitional || uri == kMainStrict);
  }
};

// The attribute `local` without a namespace (or, with `qualified`, in one of
// the relationship namespaces, as r:id is), or nothing.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view local, bool qualified = false) {
  // Expat lists names and values in turn and ends the list with a null pointer, hence the step of
  // two. A match on the local name in the wrong namespace does not end the search, since the
  // wanted attribute may still follow.
  for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
    const Name n(attributes[i]);
    if (n.local != local) continue;
    // The transitional and the strict relationship namespaces both end in this word, so one test
    // covers both.
    if (qualified ? n.uri.ends_with("relationships") : n.uri.empty()) return attributes[i + 1];
  }
  return nullptr;
}

// The whole text must be the number: "12" parses, while "12x", " 12", "+12", an empty text and a
// value too large for T give nothing. For an unsigned T, "-1" gives nothing either.
template <class T>
std::optional<T> ParseNumber(std::string_view s) {
  T v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// One XML part streamed through expat. Handlers may throw: what they throw
// stops the parser and is thrown again once expat has returned. A document
// type declaration is refused: a workbook's parts never have one, and without
// it there is no entity to expand.
class XmlPart {
 public:
  // The entry is opened before the parser is created, so a missing or unreadable part throws while
  // there is no parser to free. The '|' given to expat is the separator that Name splits at.
  XmlPart(const Archive& archive, const std::string& part, std::uint64_t limit)
      : entry_(archive, Locate(archive, part), part, limit), parser_(XML_ParserCreateNS(nullptr, '|')) {
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
    XML_SetEntityDeclHandler(parser_, OnEntity);
  }
  virtual ~XmlPart() { XML_ParserFree(parser_); }
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  // Parses the whole part.
  void ReadAll() {
    // A pause does not end the loop; Step is called until the part itself has ended.
    while (Step()) {
    }
  }
  // Parses on until a handler paused (true) or the part ended (false).
  bool Step() {
    for (;;) {
      XML_Status status;
      // A paused parser still holds unparsed bytes of its last chunk, so it is resumed before
      // anything more is read. `last_` keeps describing that chunk in the meantime, which lets a
      // resumed final chunk end the part properly.
      if (suspended_) {
        status = XML_ResumeParser(parser_);
      } else {
        if (done_) return false;
        // The entry is unpacked straight into expat's own buffer, which saves a copy.
        void* buffer = XML_GetBuffer(parser_, kChunk);
        if (buffer == nullptr) throw std::bad_alloc();
        const std::size_t n = entry_.Read(static_cast<char*>(buffer), kChunk);
        // An empty read marks the end. Expat still needs this final call with no bytes, because
        // that is where it reports a document cut off in the middle.
        last_ = n == 0;
        status = XML_ParseBuffer(parser_, static_cast<int>(n), last_ ? XML_TRUE : XML_FALSE);
      }
      // Looked at before the status: a handler that threw has stopped the parser, which expat also
      // reports as an error, and the handler's exception is the one that tells what went wrong.
      if (failure_) std::rethrow_exception(failure_);
      if (status == XML_STATUS_ERROR)
        throw WorkbookRefused(entry_.Part() + " that is not well-formed XML (line " +
                              std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                              XML_ErrorString(XML_GetErrorCode(parser_)) + ")");
      suspended_ = status == XML_STATUS_SUSPENDED;
      if (suspended_) return true;
      if (last_) {
        done_ = true;
        return false;
      }
    }
  }
  double Progress() const { return entry_.Progress(); }
  const std::string& Part() const { return entry_.Part(); }

 protected:
  virtual void Start(const Name& name, const XML_Char** attributes) = 0;
  virtual void End(const Name& name) = 0;
  virtual void Text(std::string_view) {}
  // Stops the parser after the handler running now.
  void Pause() { XML_StopParser(parser_, XML_TRUE); }

 private:
  // Static, as it runs in the initializer list before any member exists. It turns an absent part
  // into a refusal before Entry needs an index.
  static zip_uint64_t Locate(const Archive& archive, const std::string& part) {
    const auto index = archive.Find(part);
    if (!index) throw WorkbookRefused("a workbook without its part " + part);
    return *index;
  }
  template <class F>
  static void Guarded(void* self, F f) {
    // Expat is a C library, and an exception must not unwind through its frames. The exception is
    // therefore stored here, the parser stopped for good, and Step throws it again after expat has
    // returned.
    auto* p = static_cast<XmlPart*>(self);
    // Expat may still make a callback after it was stopped, such as the end of an empty element.
    // Those are ignored, so the first exception is the one kept.
    if (p->failure_) return;
    try {
      f(*p);
    } catch (...) {
      p->failure_ = std::current_exception();
      XML_StopParser(p->parser_, XML_FALSE);
    }
  }
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    Guarded(self, [&](XmlPart& p) { p.Start(Name(name), attributes); });
  }
  static void OnEnd(void* self, const XML_Char* name) {
    Guarded(self, [&](XmlPart& p) { p.End(Name(name)); });
  }
  static void OnText(void* self, const XML_Char* text, int size) {
    Guarded(self, [&](XmlPart& p) { p.Text(std::string_view(text, static_cast<std::size_t>(size))); });
  }
  static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Guarded(self, [](const XmlPart& p) -> void {
      throw WorkbookRefused(p.Part() + " with a document type declaration, which no workbook has");
    });
  }
  static void OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    Guarded(self, [](const XmlPart& p) -> void {
      throw WorkbookRefused(p.Part() + " that declares an entity, which no workbook does");
    });
  }

  Entry entry_;
  XML_Parser parser_;
  std::exception_ptr failure_;
  bool suspended_ = false;
  bool last_ = false;
  bool done_ = false;
};

// --- The parts of the package ------------------------------------------------

constexpr std::uint64_t kSmallPart = std::uint64_t{64} << 20;  // relationships, workbook, styles

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string RelationshipsOf(const std::string& part) {
  // A part at the root has no folder: "workbook.xml" gives "_rels/workbook.xml.rels".
  const std::size_t slash = part.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  return folder + "_rels/" + part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
}

// A relationship's target as a part name: relative to the folder of its
// source, or from the package's root when it begins with '/'.
std::string ResolveTarget(const std::string& source, std::string_view target) {
  std::string path;
  if (!target.starts_with('/')) {
    const std::size_t slash = source.rfind('/');
    if (slash != std::string::npos) path = source.substr(0, slash + 1);
  }
  path += target;
  // The path is rebuilt from its segments. Source "xl/workbook.xml" with target "../a/./b.xml"
  // makes "xl/../a/./b.xml"; ".." removes "xl", "." is skipped, and the result is "a/b.xml". Empty
  // segments drop out too, so a leading '/' leaves no trace, as entry names in the archive have
  // none. A ".." above the root is ignored.
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(at, end - at);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// Keeping the last segment of the type lets transitional and strict workbooks compare alike, as
// their URIs differ further to the left. `target` is still as written and must go through
// ResolveTarget before it names a part.
struct Relationship {
  std::string id, type, target;  // type: the last segment of its URI ("worksheet")
};

class RelationshipsPart : public XmlPart {
 public:
  using XmlPart::XmlPart;
  std::vector<Relationship> found;

 protected:
  void Start(const Name& name, const XML_Char** attributes) override {
    if (name.local != "Relationship") return;
    const XML_Char* id = Attribute(attributes, "Id");
    const XML_Char* type = Attribute(attributes, "Type");
    const XML_Char* target = Attribute(attributes, "Target");
    const XML_Char* mode = Attribute(attributes, "TargetMode");
    // A relationship lacking one of these three attributes is passed over, not refused. It matters
    // only if something later looks for it.
    if (id == nullptr || type == nullptr || target == nullptr) return;
    // An external target lies outside the archive, so it can name no part.
    if (mode != nullptr && std::string_view(mode) == "External") return;
    const std::string_view t(type);
    // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so such a type is kept whole.
    found.push_back({id, std::string(t.substr(t.rfind('/') + 1)), target});
  }
  void End(const Name&) override {}
};

// A missing relationships part gives an empty list, not an error. For the package this leads to
// the default workbook name, and for the workbook to no sheets.
std::vector<Relationship> ReadRelationships(const Archive& archive, const std::string& part) {
  if (!archive.Find(part)) return {};
  RelationshipsPart rels(archive, part, kSmallPart);
  rels.ReadAll();
  // Moved explicitly, because a member of a local object is otherwise copied on return.
  return std::move(rels.found);
}

// Collects the sheets in workbook order, with the relationship id of each. The ids mean nothing
// until ReadPackage looks them up in the workbook's relationships.
class WorkbookPart : public XmlPart {
 public:
  using XmlPart::XmlPart;
  struct Sheet {
    std::string name, relationship;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;

 protected:
  void Start(const Name& name, const XML_Char** attributes) override {
    if (name.Is("workbookPr")) {
      const XML_Char* v = Attribute(attributes, "date1904");
      // Both spellings of an XML boolean count as true. The flag reaches SerialDateText, as the
      // same serial number means another day in the 1904 date system.
      date1904 = v != nullptr && (std::string_view(v) == "1" || std::string_view(v) == "true");
    } else if (name.Is("sheet")) {
      const XML_Char* n = Attribute(attributes, "name");
      const XML_Char* id = Attribute(attributes, "id", true);
      if (n != nullptr && id != nullptr) sheets.push_back({n, id});
    }
  }
  void End(const Name&) override {}
};

// Which cell formats (the `s` of a cell) show a number as a date.
class StylesPart : public XmlPart {
 public:
  using XmlPart::XmlPart;
  // Position k of the result answers for a cell with s="k". Call it after ReadAll, when both the
  // format codes and the cell formats are known. A format id without a code in the part is judged
  // by the id alone.
  std::vector<bool> DateStyles() const {
    std::vector<bool> dates;
    for (const std::uint32_t id : formats_) {
      const auto code = codes_.find(id);
      dates.push_back(code == codes_.end() ? IsDateFormat(id, std::nullopt) : IsDateFormat(id, code->second));
    }
    return dates;
  }

 protected:
  void Start(const Name& name, const XML_Char** attributes) override {
    if (name.Is("numFmt")) {
      const XML_Char* id = Attribute(attributes, "numFmtId");
      const XML_Char* code = Attribute(attributes, "formatCode");
      const auto n = id != nullptr ? ParseNumber<std::uint32_t>(id) : std::nullopt;
      if (n && code != nullptr) codes_[*n] = code;
    } else if (name.Is("cellXfs")) {
      // Styles also list <xf> elements outside <cellXfs>, for named styles. Counting those would
      // shift the positions that the cells refer to.
      inCellFormats_ = true;
    } else if (inCellFormats_ && name.Is("xf")) {
      const XML_Char* id = Attribute(attributes, "numFmtId");
      // An entry is added even when the id is missing or unreadable, with 0 in its place, since
      // leaving one out would give all later styles the wrong number.
      formats_.push_back(id != nullptr ? ParseNumber<std::uint32_t>(id).value_or(0) : 0);
    }
  }
  void End(const Name& name) override {
    if (name.Is("cellXfs")) inCellFormats_ = false;
  }

 private:
  std::map<std::uint32_t, std::string> codes_;
  std::vector<std::uint32_t> formats_;
  bool inCellFormats_ = false;
};

// The shared strings a sheet names, in one pool, found by their index.
class SharedStrings {
 public:
  // Indexes must be added in ascending order, because Find searches them by halving.
  void Add(std::uint32_t index, std::string_view text) {
    indexes_.push_back(index);
    pool_ += text;
    ends_.push_back(pool_.size());
  }
  // A string lies between the end of the one before and its own end. With "ab" added as 3 and
  // "cde" as 7, the ends are 2 and 5, so Find(7) takes 3 bytes from offset 2. An index not added
  // gives nothing. The view points into the pool and ends with the next Add or Clear.
  std::optional<std::string_view> Find(std::uint32_t index) const {
    const auto at = std::lower_bound(indexes_.begin(), indexes_.end(), index);
    if (at == indexes_.end() || *at != index) return std::nullopt;
    const auto k = static_cast<std::size_t>(at - indexes_.begin());
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(pool_).substr(begin, ends_[k] - begin);
  }
  std::uint64_t Bytes() const { return pool_.size(); }
  void Clear() {
    indexes_.clear();
    ends_.clear();
    pool_.clear();
  }

 private:
  std::vector<std::uint32_t> indexes_;  // ascending, as the part lists them
  std::vector<std::size_t> ends_;
  std::string pool_;
};

// The text of a string item (<si> of the shared strings, <is> of a cell):
// its <t> elements, directly or in runs, leaving out the phonetic hints.
class StringItemText {
 public:
  void Start(const Name& name) {
    // Hints are counted by depth, so a <t> inside <rPh> does not start collecting while one in a
    // plain run does.
    if (name.Is("rPh")) ++phonetic_;
    if (name.Is("t") && phonetic_ == 0) collecting_ = true;
  }
  void End(const Name& name) {
    if (name.Is("rPh")) --phonetic_;
    if (name.Is("t")) collecting_ = false;
  }
  bool Collecting() const { return collecting_; }

 private:
  int phonetic_ = 0;
  bool collecting_ = false;
};

class SharedStringsPart : public XmlPart {
 public:
  // The limits, `wanted` and `out` are held by reference and must outlive the part.
  SharedStringsPart(const Archive& archive, const std::string& part, const WorkbookLimits& limits,
                    const std::vector<bool>& wanted, SharedStrings& out)
      : XmlPart(archive, part, limits.PartBytes), limits_(limits), wanted_(wanted), out_(out) {}

 protected:
  void Start(const Name& name, const XML_Char**) override {
    if (name.Is("si")) {
      inItem_ = true;
      // `wanted` reaches no further than the highest index the sheet names, so an item beyond its
      // end is not kept.
      keep_ = index_ < wanted_.size() && wanted_[index_];
      text_.clear();
      return;
    }
    if (inItem_) item_.Start(name);
  }
  void End(const Name& name) override {
    if (!name.Is("si")) {
      if (inItem_) item_.End(name);
      return;
    }
    if (keep_) {
      // The bound is tested with the text as read, before it is decoded and added to the pool.
      if (out_.Bytes() + text_.size() > limits_.SharedText)
        throw WorkbookRefused("shared strings of more than " + Amount(limits_.SharedText) + " for one sheet");
      out_.Add(index_, DecodeCellText(text_));
    }
    inItem_ = false;
    // Items that are not kept are counted as well, since cells number the strings by their
    // position in the whole part.
    ++index_;
  }
  void Text(std::string_view text) override {
    if (!inItem_ || !keep_ || !item_.Collecting()) return;
    // Expat may deliver one text in several pieces, so the length is tested before each piece is
    // appended.
    if (text_.size() + text.size() > limits_.CellBytes)
      throw WorkbookRefused("a shared string of more than " + std::to_string(limits_.CellBytes) + " bytes");
    text_ += text;
  }

 private:
  const WorkbookLimits& limits_;
  const std::vector<bool>& wanted_;
  SharedStrings& out_;
  StringItemText item_;
  std::uint32_t index_ = 0;
  bool inItem_ = false;
  bool keep_ = false;
  std::string text_;
};

// A worksheet: either read once to learn which shared strings it names
// (`wanted`), or read row by row, pausing the parser after each row with a
// value.
class SheetPart : public XmlPart {
 public:
  // Apart from the date flag and the pointer, these are references to members of
  // WorkbookReader::Impl, so a SheetPart must be gone before they are cleared or destroyed.
  struct Context {
    const WorkbookLimits& limits;
    const std::vector<bool>& dateStyles;
    bool date1904;
    const SharedStrings& shared;
    std::vector<bool>* wanted;  // when only learning the shared strings
  };

  SheetPart(const Archive& archive, const std::string& part, const Context& context)
      : XmlPart(archive, part, context.limits.PartBytes), c_(context) {}

  // Parses on until a row is ready. The queue is looked at again after Step reports the end, since
  // that last step may have finished a row. At the end of the sheet `row` is left as it was.
  bool NextRow(WorkbookRow& row) {
    while (ready_.empty())
      if (!Step()) break;
    if (ready_.empty()) return false;
    row = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }

 protected:
  void Start(const Name& name, const XML_Char** attributes) override {
    // Rows and cells count inside <sheetData> alone; what comes before or after it in the part is
    // skipped.
    if (name.Is("sheetData")) {
      inData_ = true;
    } else if (!inData_) {
      return;
    } else if (name.Is("row")) {
      StartRow(attributes);
    } else if (name.Is("c")) {
      StartCell(attributes);
    } else if (inCell_) {
      if (name.Is("v")) {
        Collect(value_);
      } else if (name.Is("f")) {
        formula_ = true;
        Collect(formulaText_);
      } else if (name.Is("is")) {
        inline_ = true;
      } else if (inline_) {
        // Inside <is> the text may sit in runs, so StringItemText decides which <t> counts.
        // Successive runs append to the same string and form one text.
        item_.Start(name);
        if (item_.Collecting()) Collect(inlineText_);
      }
    }
  }

  void End(const Name& name) override {
    if (name.Is("sheetData")) {
      inData_ = false;
    } else if (!inData_) {
      return;
    } else if (name.Is("row")) {
      // A row whose cells hold no value is not handed out. The reader of the rows can tell such
      // gaps by the jump in Number.
      if (!row_.Cells.empty()) {
        ready_.push_back(std::move(row_));
        Pause();
      }
      // Starts afresh whether the row was moved away or dropped as empty.
      row_ = WorkbookRow{};
    } else if (name.Is("c")) {
      EndCell();
    } else if (inCell_) {
      if (name.Is("v") || name.Is("f")) {
        // With no target, white space and other text between the elements of a cell is ignored.
        target_ = nullptr;
      } else if (name.Is("is")) {
        inline_ = false;
      } else if (inline_) {
        item_.End(name);
        if (!item_.Collecting()) target_ = nullptr;
      }
    }
  }

  void Text(std::string_view text) override {
    if (target_ == nullptr) return;
    // The bound applies to the value, the formula and the inline text separately, and is tested
    // before the piece is appended.
    if (target_->size() + text.size() > c_.limits.CellBytes)
      throw WorkbookRefused("a cell (" + Reference() + ") of more than " + std::to_string(c_.limits.CellBytes) +
                            " bytes");
    *target_ += text;
  }

 private:
  std::string Reference() const { return ColumnLetters(column_) + std::to_string(rowNumber_); }

  void Collect(std::string& into) { target_ = &into; }

  void StartRow(const XML_Char** attributes) {
    const XML_Char* r = Attribute(attributes, "r");
    // A row without a number follows the one before: after row 3 it is row 4. rowNumber_ starts at
    // 0, so the first may be row 1.
    std::uint64_t number = rowNumber_ + 1;
    if (r != nullptr) {
      const auto n = ParseNumber<std::uint64_t>(r);
      if (!n || *n == 0) throw WorkbookRefused("a row numbered \"" + std::string(r) + "\" in " + Part());
      number = *n;
    }
    // Numbers must rise strictly, so a repeated row is refused like one out of order. Gaps are
    // allowed.
    if (number <= rowNumber_)
      throw WorkbookRefused("row " + std::to_string(number) + " after row " + std::to_string(rowNumber_) + " in " +
                            Part());
    rowNumber_ = number;
    row_ = WorkbookRow{};
    row_.Number = number;
    rowBytes_ = 0;
    nextColumn_ = 0;
  }

  void StartCell(const XML_Char** attributes) {
    const XML_Char* r = Attribute(attributes, "r");
    // Columns count from 0. A cell without a reference takes the column after the previous one, or
    // the first column of the row.
    std::uint32_t column = nextColumn_;
    if (r != nullptr) {
      const auto c = ReferenceColumn(r);
      if (!c) throw WorkbookRefused("a cell \"" + std::string(r) + "\" in " + Part() + ", which names no cell");
      column = *c;
    }
    // After column 2 nextColumn_ is 3: a cell in column 2 or 1 is refused, one in column 3 or 7 is
    // taken. The last column of a sheet is 16383, so an unmarked cell after it is refused too.
    if (column < nextColumn_ || column > 16383)
      throw WorkbookRefused("a cell " + (r != nullptr ? std::string(r) : ColumnLetters(column)) + " out of its place in " +
                            Part());
    column_ = column;
    nextColumn_ = column + 1;
    const XML_Char* t = Attribute(attributes, "t");
    // A cell without a type is a number, as the file format defines.
    type_ = t != nullptr ? t : "n";
    const XML_Char* s = Attribute(attributes, "s");
    const auto style = s != nullptr ? ParseNumber<std::uint32_t>(s) : std::nullopt;
    // A style that is missing, unreadable or beyond the list leaves the cell a plain number.
    date_ = style && *style < c_.dateStyles.size() && c_.dateStyles[*style];
    inCell_ = true;
    // The flags and strings are shared by all cells of the sheet, so what the previous cell left
    // must go before this one is collected.
    inline_ = formula_ = false;
    value_.clear();
    inlineText_.clear();
    formulaText_.clear();
    item_ = StringItemText{};
  }

  void EndCell() {
    inCell_ = false;
    target_ = nullptr;
    // While learning, no cell is built. Rows therefore stay empty, and the parser runs through the
    // sheet without a pause.
    if (c_.wanted != nullptr) return Want();
    WorkbookCell cell;
    cell.Column = column_;
    if (!Value(cell)) return;
    // Adds up the finished texts, decoded or formatted, so a row of many moderate cells is bounded
    // as well as a single long one.
    rowBytes_ += cell.Text.size();
    if (rowBytes_ > c_.limits.RowBytes)
      throw WorkbookRefused("a row (" + std::to_string(rowNumber_) + ") of more than " + Amount(c_.limits.RowBytes) +
                            " of text");
    row_.Cells.push_back(std::move(cell));
  }

  // Learns the shared string a cell names.
  void Want() {
    if (type_ != "s" || value_.empty()) return;
    const auto index = ParseNumber<std::uint32_t>(value_);
    // The index is checked before it sets the size of `wanted`, which would otherwise grow to
    // whatever number the cell gives.
    if (!index || *index >= c_.limits.SharedStrings)
      throw WorkbookRefused("a cell (" + Reference() + ") naming shared string \"" + value_ + "\"");
    // Index 7 with three flags so far grows the list to eight, the new ones false, and then sets
    // the last.
    if (c_.wanted->size() <= *index) c_.wanted->resize(std::size_t{*index} + 1, false);
    (*c_.wanted)[*index] = true;
  }

  // The cell's value as a spreadsheet shows it; false for a cell without one.
  bool Value(WorkbookCell& cell) const {
    // The text of an inline string comes from <is>; a <v> in such a cell is not looked at.
    if (type_ == "inlineStr") {
      cell.Text = DecodeCellText(inlineText_);
      return !cell.Text.empty();
    }
    // An empty value with a formula means that no result was stored, so the formula itself is
    // shown, such as "=A1+B1". A "str" formula is the exception: its result may really be an empty
    // text, and it goes on to count as a cell without a value. When a result is stored, the
    // formula is left aside.
    if (value_.empty() && !(type_ == "str" && formula_)) {
      if (!formula_) return false;
      cell.Kind = CellKind::Formula;
      cell.Text = "=" + formulaText_;
      return true;
    }
    if (type_ == "s") {
      const auto index = ParseNumber<std::uint32_t>(value_);
      const auto text = index ? c_.shared.Find(*index) : std::nullopt;
      // Also reached when the workbook has no shared strings part, as the pool is then empty.
      // Otherwise the first pass over the same sheet has asked for this index, so a miss means the
      // part has no such item.
      if (!text)
        throw WorkbookRefused("a cell (" + Reference() + ") naming shared string \"" + value_ +
                              "\", which the workbook does not hold");
      cell.Text = *text;
      return !cell.Text.empty();
    }
    if (type_ == "str") {
      cell.Text = DecodeCellText(value_);
      return !cell.Text.empty();
    }
    if (type_ == "b") {
      cell.Kind = CellKind::Boolean;
      cell.Text = value_ == "1" || value_ == "true" ? "TRUE" : "FALSE";
      return true;
    }
    if (type_ == "e") {
      cell.Kind = CellKind::Error;
      cell.Text = value_;
      return true;
    }
    if (type_ == "d") {
      // An ISO 8601 date (strict workbooks): the day alone when it has no time.
      cell.Kind = CellKind::Date;
      const std::string_view v(value_);
      const std::size_t t = v.find('T');
      // A time made up of nothing but zeros, colons, points and 'Z' counts as midnight:
      // "T00:00:00Z" is cut off, while "T10:00:00" stays because of its '1'.
      const bool midnight = t != std::string_view::npos && v.substr(t + 1).find_first_not_of("0:.Z") == std::string_view::npos;
      cell.Text = midnight ? std::string(v.substr(0, t)) : value_;
      return true;
    }
    if (type_ != "n") throw WorkbookRefused("a cell (" + Reference() + ") of the unknown type \"" + type_ + "\"");
    const std::string_view v(value_);
    double number = 0;
    // Reads a number with a decimal point whatever the locale, also with an exponent: "1.5E3" is
    // 1500. Anything left over after it refuses the cell.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), number);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size())
      throw WorkbookRefused("a number cell (" + Reference() + ") holding \"" + value_ + "\"");
    // The style matters for number cells alone; the types handled above have returned already.
    cell.Kind = date_ ? CellKind::Date : CellKind::Number;
    cell.Text = date_ ? SerialDateText(number, c_.date1904) : NumberText(number);
    return true;
  }

  Context c_;
  std::deque<WorkbookRow> ready_;
  WorkbookRow row_;
  // The last row begun, kept after the row ends so that the next one can be checked against it.
  std::uint64_t rowNumber_ = 0;
  std::size_t rowBytes_ = 0;
  std::uint32_t nextColumn_ = 0;
  std::uint32_t column_ = 0;
  bool inData_ = false;
  bool inCell_ = false;
  bool inline_ = false;
  bool formula_ = false;
  bool date_ = false;
  std::string type_;
  std::string value_, inlineText_, formulaText_;
  // The string that character data goes to, one of the three above, or null while text is to be
  // ignored.
  std::string* target_ = nullptr;
  StringItemText item_;
};

// The first relationship of the type, or null. The pointer is into `rels` and lasts as long as
// that vector does.
const Relationship* FindType(const std::vector<Relationship>& rels, std::string_view type) {
  for (const Relationship& r : rels)
    if (r.type == type) return &r;
  return nullptr;
}

}  // namespace

// Members are destroyed in reverse order, so `sheet`, which refers to the archive, the limits, the
// styles and the shared strings, must stay last and `archive` first.
struct WorkbookReader::Impl {
  Impl(int fd, const std::string& name, const WorkbookLimits& l) : archive(fd, name), limits(l) {}

  Archive archive;
  WorkbookLimits limits;
  // Two lists in step: the position of a name in SheetNames is the number OpenSheet takes for its
  // part.
  std::vector<std::string> sheetNames, sheetParts;
  bool date1904 = false;
  std::vector<bool> dateStyles;
  std::string sharedPart;  // empty when the workbook has none
  SharedStrings shared;
  std::vector<bool> wanted;
  std::unique_ptr<SheetPart> sheet;

  void ReadPackage() {
    // The usual place, used when the package relationships are missing or name no office document.
    std::string workbook = "xl/workbook.xml";
    const std::vector<Relationship> package = ReadRelationships(archive, "_rels/.rels");
    if (const Relationship* r = FindType(package, "officeDocument")) workbook = ResolveTarget("", r->target);
    if (!archive.Find(workbook)) {
      // These two entries at the root mark an OpenDocument file, which gets a message saying how
      // to convert it in place of the general one.
      if (archive.Find("content.xml") && archive.Find("mimetype"))
        throw WorkbookRefused("an OpenDocument spreadsheet (.ods): save it as an Excel 2007-365 workbook (.xlsx)");
      throw WorkbookRefused("a zip archive without a workbook (no " + workbook + ")");
    }
    WorkbookPart book(archive, workbook, kSmallPart);
    book.ReadAll();
    date1904 = book.date1904;
    const std::vector<Relationship> rels = ReadRelationships(archive, RelationshipsOf(workbook));
    for (const auto& s : book.sheets) {
      const auto r = std::find_if(rels.begin(), rels.end(), [&](const Relationship& x) { return x.id == s.relationship; });
      // A chart sheet or a dialog sheet holds no rows.
      if (r == rels.end() || r->type != "worksheet") continue;
      sheetNames.push_back(s.name);
      sheetParts.push_back(ResolveTarget(workbook, r->target));
    }
    // Without a styles part dateStyles stays empty, and number cells are shown as plain numbers.
    if (const Relationship* r = FindType(rels, "styles")) {
      StylesPart styles(archive, ResolveTarget(workbook, r->target), kSmallPart);
      styles.ReadAll();
      dateStyles = styles.DateStyles();
    }
    if (const Relationship* r = FindType(rels, "sharedStrings")) sharedPart = ResolveTarget(workbook, r->target);
  }

  // With a list the sheet only learns which shared strings it names; with null it delivers rows.
  SheetPart::Context Context(std::vector<bool>* learning) {
    return SheetPart::Context{limits, dateStyles, date1904, shared, learning};
  }
};

WorkbookReader::WorkbookReader(int fd, const std::string& name, const WorkbookLimits& limits)
    : impl_(std::make_unique<Impl>(fd, name, limits)) {
  impl_->ReadPackage();
}

WorkbookReader::~WorkbookReader() = default;

const std::vector<std::string>& WorkbookReader::SheetNames() const { return impl_->sheetNames; }

void WorkbookReader::OpenSheet(std::size_t sheet) {
  Impl& w = *impl_;
  // The open sheet goes first because it refers to the shared strings cleared next. Opening the
  // same sheet again starts it from its first row.
  w.sheet.reset();
  w.shared.Clear();
  w.wanted.clear();
  // A number out of range throws std::out_of_range, and by then the previous sheet is closed.
  const std::string& part = w.sheetParts.at(sheet);
  if (!w.sharedPart.empty()) {
    // Only the strings this sheet names are kept.
    SheetPart learning(w.archive, part, w.Context(&w.wanted));
    learning.ReadAll();
    // A sheet that names no shared string spares reading the part altogether, however large it is.
    if (std::find(w.wanted.begin(), w.wanted.end(), true) != w.wanted.end()) {
      SharedStringsPart strings(w.archive, w.sharedPart, w.limits, w.wanted, w.shared);
      strings.ReadAll();
    }
    // Assigning a new vector gives the memory back, which clear() need not do; the flags are of no
    // use once the strings are loaded.
    w.wanted = std::vector<bool>();
  }
  // A new SheetPart opens the entry again from its beginning, so the rows and SheetProgress start
  // anew after the learning pass.
  w.sheet = std::make_unique<SheetPart>(w.archive, part, w.Context(nullptr));
}

// Before the first OpenSheet there is no sheet, which reads as one without rows.
bool WorkbookReader::NextRow(WorkbookRow& row) { return impl_->sheet != nullptr && impl_->sheet->NextRow(row); }

double WorkbookReader::SheetProgress() const { return impl_->sheet != nullptr ? impl_->sheet->Progress() : 0.0; }

}  // namespace qv
