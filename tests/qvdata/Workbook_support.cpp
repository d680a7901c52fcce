// Small workbooks made in code for the tests of the workbook import.
#include "tests/qvdata/Workbook_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>

namespace qv::test {

namespace {
// Turns rows of cell texts into the parts of a workbook package and writes them to disk. RowXml
// makes the rows, a Book holds them as the data of its sheets, Build wraps them in XML and links
// the parts by relationships, and WriteZip stores the result. Texts are joined in as given, so
// callers pass cell texts and sheet names already fit for XML.
constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
}  // namespace

// A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
// failure.
void WriteZip(const std::string& path, const Parts& parts) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, text] : parts) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so `parts`
    // must stay unchanged until then.
    zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

Parts Book::Build() const {
  Parts p;
  p.emplace_back("[Content_Types].xml",
                 "<?xml version=\"1.0\"?><Types "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  p.emplace_back("_rels/.rels", std::string("<Relationships xmlns=\"") + kPackageRels +
                                    "\"><Relationship Id=\"rId1\" Type=\"" + kRels +
                                    "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string book = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRels + "\">";
  if (date1904) book += "<workbookPr date1904=\"1\"/>";
  book += "<sheets>";
  std::string rels = std::string("<Relationships xmlns=\"") + kPackageRels + "\">";
  // One number ties a sheet together: the second gets sheetId 2, rId2 and worksheets/sheet2.xml.
  // The workbook and its relationships grow alongside and are added after the loop, once complete.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRels + "/worksheet\" Target=\"worksheets/sheet" + n +
            ".xml\"/>";
    p.emplace_back("xl/worksheets/sheet" + n + ".xml",
                   std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + sheets[i].second +
                       "</sheetData></worksheet>");
  }
  if (!styles.empty()) {
    // This target starts at the package root, the others at xl/. The ids rS and rT cannot clash
    // with the numbered ones of the sheets.
    rels += std::string("<Relationship Id=\"rS\" Type=\"") + kRels + "/styles\" Target=\"/xl/styles.xml\"/>";
    p.emplace_back("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain + "\">" + styles + "</styleSheet>");
  }
  if (!shared.empty()) {
    rels += std::string("<Relationship Id=\"rT\" Type=\"") + kRels +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    p.emplace_back("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kMain + "\">" + shared + "</sst>");
  }
  p.emplace_back("xl/workbook.xml", book + "</sheets></workbook>");
  p.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return p;
}

Parts OneSheet(std::string data, std::string shared) {
  Book b;
  b.sheets = {{"rentals", std::move(data)}};
  b.shared = std::move(shared);
  return b.Build();
}

std::string RowXml(int row, const std::vector<std::string>& cells, const std::vector<std::size_t>& numbers) {
  std::string xml = "<row r=\"" + std::to_string(row) + "\">";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // An empty text writes no cell, but the later ones keep their columns: {"a", "", "5"} in row 3
    // gives A3 and C3.
    if (cells[i].empty()) continue;
    // The column is a single letter, so a row takes at most 26 cells.
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + std::to_string(row);
    if (std::find(numbers.begin(), numbers.end(), i) != numbers.end())
      xml += "<c r=\"" + ref + "\"><v>" + cells[i] + "</v></c>";
    else
      xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + cells[i] + "</t></is></c>";
  }
  return xml + "</row>";
}

}  // namespace qv::test
