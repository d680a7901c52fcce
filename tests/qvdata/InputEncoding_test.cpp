// Import files in another character set than UTF-8: read through iconv with
// --encoding (sequences cut by a chunk kept whole, a byte the set lacks made
// U+FFFD), and without it a cell that is not UTF-8 refused as such, with the
// option that reads it.
#include "qvdata/InputEncoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/PosixFileSystem.h"
#include "qvdata/Import.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

// All of `bytes` read through Utf8Input in `encoding`.
std::string Converted(const std::string& bytes, const std::string& encoding) {
  std::FILE* in = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  EXPECT_NE(in, nullptr);
  std::string out;
  {
    Utf8Input utf8(in, encoding);
    char buffer[1000];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, utf8.Stream())) > 0;) out.append(buffer, n);
    EXPECT_EQ(std::ferror(utf8.Stream()), 0);
  }
  std::fclose(in);
  return out;
}

TEST(InputEncoding, EachCharacterSetIsReadAsUtf8) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"windows-1252", "caf\xE9 \xA3" "5 \x80", "caf\xC3\xA9 \xC2\xA3" "5 \xE2\x82\xAC"},
      {"latin-1", "caf\xE9", "caf\xC3\xA9"},  // glibc's latin1
      {"cp437", "\xC4\xB3\x9C", "\xE2\x94\x80\xE2\x94\x82\xC2\xA3"},
      {"windows-1252", "a\x81" "b", "a\xEF\xBF\xBD" "b"},  // no character: U+FFFD
      {"UTF-8", "cut \xE2\x82", "cut \xEF\xBF\xBD"},    // the input ends inside a sequence
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(c.bytes, c.encoding), c.utf8) << c.encoding;

  // Three-byte characters across every chunk of the reader.
  std::string euros;
  for (int i = 0; i < 100000; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(Converted(euros, "UTF-8"), euros);
  std::string pounds1252(150000, '\xA3'), pounds;
  for (int i = 0; i < 150000; ++i) pounds += "\xC2\xA3";
  EXPECT_EQ(Converted(pounds1252, "windows-1252"), pounds);

  EXPECT_THROW(CheckEncoding("klingon"), std::invalid_argument);
  EXPECT_NO_THROW(CheckEncoding("latin-1"));
}

TEST(InputEncoding, Utf8IsToldFromOtherBytes) {
  for (const char* good : {"", "plain", "caf\xC3\xA9", "\xE2\x94\x80", "\xF0\x9F\x98\x80"}) EXPECT_TRUE(IsUtf8(good)) << good;
  for (const char* bad : {"caf\xE9", "\x80", "\xC3", "\xE2\x94", "\xC0\xAF", "\xED\xA0\x80"}) EXPECT_FALSE(IsUtf8(bad)) << bad;
  const Finding f = NotUtf8("line 3", "address", "caf\xE9 ok");
  EXPECT_EQ(FormatFinding(f),
            "line 3 address: found \"caf\\xE9 ok\" (not UTF-8), expected UTF-8 text: a file in another character set "
            "is read with --encoding windows-1252 (or latin-1, cp437)");
}

TEST(InputEncoding, AWindows1252FileIsRefusedAsNotUtf8AndImportsWithItsEncoding) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
  const std::string text =
      "property_type,floors,bedrooms,district,floor_area,price,furnishing,address\n"
      "H,1,2,3,900,2000,U,\xA3" "5 caf\xE9\n";
  e2e::WriteFileBytes(dir / "rows.csv", std::vector<unsigned char>(text.begin(), text.end()));
  const std::string qvdata = std::string(QV_BIN_DIR) + "/qvdata import --database rentals rows.csv";
  auto r = e2e::RunHeadless(qvdata, dir.Path(), "");
  EXPECT_EQ(r.exitCode, kImportRefused);
  EXPECT_NE(r.err.find("qvdata: refused: line 2 address: found \"\\xA35 caf\\xE9\" (not UTF-8), expected UTF-8 "
                       "text: a file in another character set is read with --encoding windows-1252"),
            std::string::npos)
      << r.err;
  r = e2e::RunHeadless(qvdata + " --encoding windows-1252", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto main = PosixFileSystem(dir.Path()).Open("RENTMAIN.DTA", MainRecord::kSize);
  std::array<std::uint8_t, MainRecord::kSize> m{};
  main->Read(0, m);
  EXPECT_EQ(MainRecord::Decode(m).Address.Text(), "\x9C" "5 caf\x82");  // the pound sign and e acute of code page 437
  r = e2e::RunHeadless(qvdata + " --replace --encoding klingon", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("--encoding klingon: a character set iconv does not know"), std::string::npos) << r.err;
  r = e2e::RunHeadless(qvdata + " --replace --format xlsx --encoding cp437", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("--encoding applies to --format csv and jsonl only"), std::string::npos) << r.err;

  // JSON Lines alike: refused as not UTF-8, read with the encoding.
  const std::string json = "{\"property_type\": \"H\", \"floors\": 1, \"bedrooms\": 2, \"district\": 3, "
                           "\"floor_area\": 900, \"price\": 2000, \"furnishing\": \"U\", \"address\": \"caf\xE9\"}\n";
  e2e::WriteFileBytes(dir / "rows.jsonl", std::vector<unsigned char>(json.begin(), json.end()));
  const std::string jsonl = std::string(QV_BIN_DIR) + "/qvdata import --database rentals --replace rows.jsonl";
  r = e2e::RunHeadless(jsonl, dir.Path(), "");
  EXPECT_EQ(r.exitCode, kImportRefused);
  EXPECT_NE(r.err.find("qvdata: refused: line 1: found \"{\"property_type"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("caf\\xE9\"}\" (not UTF-8), expected UTF-8 text"), std::string::npos) << r.err;
  r = e2e::RunHeadless(jsonl + " --encoding latin-1", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace qv
