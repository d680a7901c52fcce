// The text screen: writing, wrapping, scrolling, attributes and the BIOS services.
#include "platform/TextScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Drives a TextScreen through its own calls and reads the result back by cell, by row text and
// from the raw memory of character and attribute bytes. Console output runs from one table, each
// row giving a start position, a text, the end position of the cursor and the cells to look at.
// The other table tests build a fresh screen for each case, so nothing carries over from one to
// the next. Columns count from 1 to 80 and rows from 1 to 25, and a cell nothing has written to is
// expected to be a blank in attribute 07h.
struct Cell {
  int column, row;
  char ch;
  std::uint8_t attr;
};

// Console output from a cursor position in attribute 1Eh: where the text goes
// and where the cursor ends.
struct OutputCase {
  const char* what;
  int column, row;
  // A std::string with its own length, because one case writes a zero byte, which would end a C
  // string early.
  std::string text;
  // After a glyph in column 80 the cursor already stands on the next row: "Q" written at 80,3 ends
  // at 1,4, not at 81,3.
  int endColumn, endRow;
  std::vector<Cell> cells;
};

class ConsoleOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ConsoleOutput, PutsTheTextAndTheCursorWhereThePcDid) {
  const OutputCase& c = GetParam();
  TextScreen s;
  s.SetTextAttr(0x1E);
  s.GotoXY(c.column, c.row);
  s.Write(c.text);
  EXPECT_EQ(s.WhereX(), c.endColumn) << c.what;
  EXPECT_EQ(s.WhereY(), c.endRow) << c.what;
  for (const Cell& cell : c.cells) {
    // CharAt gives an unsigned code, so the char is cast first; where char is signed, a code above
    // 127 would otherwise compare as negative.
    EXPECT_EQ(s.CharAt(cell.column, cell.row), static_cast<std::uint8_t>(cell.ch))
        << c.what << " at " << cell.column << "," << cell.row;
    EXPECT_EQ(s.AttrAt(cell.column, cell.row), cell.attr) << c.what << " at " << cell.column << "," << cell.row;
  }
}

// Line feed keeps the column: "a\nb" from 10,5 puts a at 10,5, moves from 11,5 to 11,6, puts b
// there and ends at 12,6. Escape and the zero byte are glyphs like others, so escape sequences are
// not interpreted and a zero does not end the output.
INSTANTIATE_TEST_SUITE_P(
    TextScreen, ConsoleOutput,
    ::testing::Values(
        OutputCase{"plain text", 1, 1, "AB", 3, 1, {{1, 1, 'A', 0x1E}, {2, 1, 'B', 0x1E}, {3, 1, ' ', 0x07}}},
        OutputCase{"wraps after column 80", 79, 1, "XYZ", 2, 2,
                   {{79, 1, 'X', 0x1E}, {80, 1, 'Y', 0x1E}, {1, 2, 'Z', 0x1E}}},
        OutputCase{"a glyph in column 80 moves the cursor to the next row", 80, 3, "Q", 1, 4,
                   {{80, 3, 'Q', 0x1E}}},
        OutputCase{"carriage return goes to column 1", 10, 5, "ab\rc", 2, 5,
                   {{10, 5, 'a', 0x1E}, {11, 5, 'b', 0x1E}, {1, 5, 'c', 0x1E}}},
        OutputCase{"line feed moves down only", 10, 5, "a\nb", 12, 6, {{10, 5, 'a', 0x1E}, {11, 6, 'b', 0x1E}}},
        OutputCase{"CR LF starts the next row", 10, 5, "a\r\nb", 2, 6, {{1, 6, 'b', 0x1E}}},
        OutputCase{"backspace moves left and the next glyph overwrites", 10, 5, "ab\bc", 12, 5,
                   {{10, 5, 'a', 0x1E}, {11, 5, 'c', 0x1E}}},
        OutputCase{"backspace stops at column 1", 1, 5, "\b\bx", 2, 5, {{1, 5, 'x', 0x1E}}},
        OutputCase{"bell makes no glyph", 1, 1, "a\ab", 3, 1, {{1, 1, 'a', 0x1E}, {2, 1, 'b', 0x1E}}},
        OutputCase{"every other control byte is a glyph", 1, 1, std::string("\x01\x1b\0", 3), 4, 1,
                   {{1, 1, '\x01', 0x1E}, {2, 1, '\x1b', 0x1E}, {3, 1, '\0', 0x1E}}}));

// Row 1 ("top") is pushed out, and row 2 arrives in row 1 with its attribute 30h, so attributes
// must move together with the characters. The Z written on row 25 is then found on row 24.
TEST(TextScreen, ScrollsTheWholeScreenUpAtTheBottomInTheCurrentAttribute) {
  struct Case {
    const char* what;
    int column;
    std::string text;
    int endColumn;
  };
  // The end column shows what caused the scroll: a glyph in column 80 wraps to column 1, a line
  // feed after Z in column 79 stays in column 80, and CR LF goes to column 1.
  for (const Case& c : {Case{"a glyph in the last cell", 80, "Z", 1}, Case{"a line feed on row 25", 79, "Z\n", 80},
                        Case{"CR LF on row 25", 1, "Z\r\n", 1}}) {
    TextScreen s;
    s.GotoXY(1, 1);
    s.Write("top");
    s.GotoXY(1, 2);
    s.SetTextAttr(0x30);
    s.Write("second");
    s.SetTextAttr(0x4F);
    s.GotoXY(c.column, 25);
    s.Write(c.text);
    EXPECT_EQ(s.RowText(1, 1, 6), "second") << c.what;
    EXPECT_EQ(s.AttrAt(1, 1), 0x30) << c.what;
    EXPECT_EQ(s.CharAt(c.column, 24), 'Z') << c.what;
    // ASSERT leaves the test at the first wrong cell instead of reporting up to 80 of them.
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(s.CharAt(col, 25), ' ') << c.what << " column " << col;
      ASSERT_EQ(s.AttrAt(col, 25), 0x4F) << c.what << " column " << col;
    }
    EXPECT_EQ(s.WhereY(), 25) << c.what;
    EXPECT_EQ(s.WhereX(), c.endColumn) << c.what;
  }
}

TEST(TextScreen, ClrEolBlanksFromTheCursorToColumn80InTheCurrentAttribute) {
  TextScreen s;
  s.GotoXY(1, 3);
  // Eighty glyphs fill row 3 exactly and leave the cursor at 1,4 with row 4 still blank, so the
  // later look at 1,4 shows whether ClrEol ran past the row.
  s.Write(std::string(80, 'x'));
  s.GotoXY(75, 3);
  s.SetTextAttr(0x1F);
  s.ClrEol();
  EXPECT_EQ(s.CharAt(74, 3), 'x');
  EXPECT_EQ(s.AttrAt(74, 3), 0x07);
  for (int col = 75; col <= 80; ++col) {
    EXPECT_EQ(s.CharAt(col, 3), ' ');
    EXPECT_EQ(s.AttrAt(col, 3), 0x1F);
  }
  EXPECT_EQ(s.CharAt(1, 4), ' ');  // the next row is not touched
  EXPECT_EQ(s.AttrAt(1, 4), 0x07);
  EXPECT_EQ(s.WhereX(), 75);
  EXPECT_EQ(s.WhereY(), 3);
}

TEST(TextScreen, SetVideoModeClearsHomesAndPutsTheAttributeBackTo07) {
  for (std::uint8_t mode : {2, 3, 7}) {
    TextScreen s;
    s.SetTextAttr(0x1F);
    s.GotoXY(40, 12);
    s.Write("text");
    s.SetVideoMode(mode);
    EXPECT_EQ(s.VideoMode(), mode);
    EXPECT_EQ(s.TextAttr(), 0x07);
    EXPECT_EQ(s.WhereX(), 1);
    EXPECT_EQ(s.WhereY(), 1);
    // Cell i has its character at byte 2i and its attribute at 2i + 1.
    for (int i = 0; i < TextScreen::kCells; ++i) {
      ASSERT_EQ(s.Memory()[i * 2], ' ') << "cell " << i;
      ASSERT_EQ(s.Memory()[i * 2 + 1], 0x07) << "cell " << i;
    }
  }
}

TEST(TextScreen, WriteCharAttrContinuesOnTheNextRowsAndLeavesTheCursor) {
  struct Case {
    const char* what;
    int column, row, count;
    std::vector<std::pair<int, int>> written;
    std::pair<int, int> untouched;
  };
  // 1760 cells are 22 rows of 80. From 79,25 a count of 5 writes two cells and drops the other
  // three: the screen neither scrolls nor goes on at 1,1.
  for (const Case& c :
       {Case{"within a row", 10, 4, 3, {{10, 4}, {11, 4}, {12, 4}}, {13, 4}},
        Case{"on into the next row", 79, 1, 4, {{79, 1}, {80, 1}, {1, 2}, {2, 2}}, {3, 2}},
        Case{"stops at the end of the screen", 79, 25, 5, {{79, 25}, {80, 25}}, {1, 1}},
        Case{"the kit's 1760 shade cells fill rows 1 to 22", 1, 1, 1760, {{1, 1}, {80, 22}}, {1, 23}}}) {
    TextScreen s;
    s.GotoXY(c.column, c.row);
    s.WriteCharAttr(0xB0, 0x4F, c.count);
    for (auto [col, row] : c.written) {
      EXPECT_EQ(s.CharAt(col, row), 0xB0) << c.what << " " << col << "," << row;
      EXPECT_EQ(s.AttrAt(col, row), 0x4F) << c.what << " " << col << "," << row;
    }
    EXPECT_EQ(s.CharAt(c.untouched.first, c.untouched.second), ' ') << c.what;
    EXPECT_EQ(s.AttrAt(c.untouched.first, c.untouched.second), 0x07) << c.what;
    EXPECT_EQ(s.WhereX(), c.column) << c.what;
    EXPECT_EQ(s.WhereY(), c.row) << c.what;
    // The attribute passed to WriteCharAttr is for those cells only and must not become the
    // current one.
    EXPECT_EQ(s.TextAttr(), 0x07) << c.what;
  }
}

TEST(TextScreen, CellUnderTheCursorIsWhatWasLastWrittenThere) {
  TextScreen s;
  s.GotoXY(7, 9);
  s.WriteCharAttr('K', 0x70, 1);
  EXPECT_EQ(s.CharAtCursor(), 'K');
  EXPECT_EQ(s.AttrAtCursor(), 0x70);
  s.GotoXY(8, 9);
  EXPECT_EQ(s.CharAtCursor(), ' ');
  EXPECT_EQ(s.AttrAtCursor(), 0x07);
}

TEST(TextScreen, MemoryHoldsCellColumnRowAtTwiceItsIndex) {
  struct Case {
    int column, row;
    std::size_t offset;
  };
  // The offset is ((row - 1) * 80 + column - 1) * 2; for 80,16 that is (1200 + 79) * 2 = 2558.
  for (const Case& c : {Case{1, 1, 0}, Case{2, 1, 2}, Case{80, 1, 158}, Case{1, 2, 160}, Case{80, 16, 2558},
                        Case{1, 17, 2560}, Case{80, 25, 3998}}) {
    TextScreen s;
    s.SetCell(c.column, c.row, 0xC9, 0x4F);
    EXPECT_EQ(s.Memory()[c.offset], 0xC9) << c.column << "," << c.row;
    EXPECT_EQ(s.Memory()[c.offset + 1], 0x4F) << c.column << "," << c.row;
  }
}

TEST(TextScreen, PositionsOutsideTheScreenAreIgnored) {
  // Each pair is just one step outside one edge, with its other coordinate valid.
  for (auto [col, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}}) {
    TextScreen s;
    s.GotoXY(5, 6);
    s.GotoXY(col, row);
    EXPECT_EQ(s.WhereX(), 5);
    EXPECT_EQ(s.WhereY(), 6);
    s.SetCell(col, row, 'X', 0x1F);
    EXPECT_EQ(s.CharAt(col, row), ' ');
    for (int i = 0; i < TextScreen::kCells; ++i) ASSERT_EQ(s.Memory()[i * 2], ' ');
  }
}

TEST(TextScreen, VersionMovesOnEveryChangeOfCellsCursorOrShape) {
  TextScreen s;
  std::uint64_t v = s.Version();
  // Compares with the version last seen and then remembers the new one, so each check covers only
  // the calls made since the check before it.
  auto changed = [&] {
    const bool moved = s.Version() != v;
    v = s.Version();
    return moved;
  };
  s.Write("a");
  EXPECT_TRUE(changed());
  s.GotoXY(3, 3);
  EXPECT_TRUE(changed());
  s.SetCursorShape(0, 7);
  EXPECT_TRUE(changed());
  s.WriteCharAttr('x', 0x70, 1);
  EXPECT_TRUE(changed());
  (void)s.CharAtCursor();
  (void)s.RowText(1);
  // Reading must leave the version alone.
  EXPECT_FALSE(changed());
}

}  // namespace
}  // namespace qv
