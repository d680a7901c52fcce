// The shared constant tables: every text has the exact length its table
// promises, fits its declared capacity, and a few carry their exact wording.
#include <gtest/gtest.h>

#include <climits>

#include "common/Tables.h"

namespace qv {
namespace {

// K is deduced from the table, so a table of any size fits. Rows are reported counting from 1, as
// the entry functions count them, not by array index.
template <std::size_t K>
void ExpectLengths(const std::array<std::string_view, K>& table, std::size_t length, std::size_t capacity) {
  for (std::size_t i = 0; i < K; ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(table[i].size(), length) << '"' << table[i] << '"';
    EXPECT_LE(table[i].size(), capacity);
  }
}

TEST(Tables, TextTablesHaveTheirCountsAndExactLengths) {
  EXPECT_EQ(MenuBars.size(), 6u);
  ExpectLengths(MenuBars, 75, kMenuBarCapacity);

  EXPECT_EQ(MenuHelpTable.size(), 27u);
  // The rows differ in length, so ExpectLengths cannot serve here: the first 26 have 74
  // characters, and the last has 80 and fills the capacity completely.
  for (std::size_t i = 0; i < 26; ++i) EXPECT_EQ(MenuHelpTable[i].size(), 74u) << "row " << i + 1;
  EXPECT_EQ(MenuHelpTable[26].size(), 80u);
  EXPECT_EQ(MenuHelpTable[26].size(), kTableLineCapacity);

  EXPECT_EQ(StatusLineTable.size(), 16u);
  ExpectLengths(StatusLineTable, 76, kTableLineCapacity);

  EXPECT_EQ(MessageTable.size(), 15u);
  ExpectLengths(MessageTable, 77, kTableLineCapacity);

  EXPECT_EQ(HelpLineTable.size(), 14u);
  ExpectLengths(HelpLineTable, 77, kTableLineCapacity);

  EXPECT_EQ(MenuTitles.size(), 9u);
  ExpectLengths(MenuTitles, 26, kMenuTitleCapacity);

  EXPECT_EQ(DatabaseFileNames.size(), 9u);
  ExpectLengths(DatabaseFileNames, 12, kDatabaseFileNameCapacity);
}

TEST(Tables, NamesOfMonthsAndDays) {
  ASSERT_EQ(MonthNames.size(), 12u);
  EXPECT_EQ(MonthNames[0], "January");
  EXPECT_EQ(MonthNames[8], "September");
  EXPECT_EQ(MonthNames[11], "December");
  std::size_t longest = 0;
  for (auto m : MonthNames) longest = std::max(longest, m.size());
  // Equality, not just an upper bound: the capacity must be exactly what the longest name needs,
  // with no slack. "September" alone requires 9.
  EXPECT_EQ(longest, kMonthNameCapacity);

  ASSERT_EQ(DayNames.size(), 7u);
  EXPECT_EQ(DayNames[0], "Sun.");
  EXPECT_EQ(DayNames[4], "Thurs.");
  EXPECT_EQ(DayNames[6], "Sat.");
  // Without this reset the longest month would carry over and hide the shorter day names.
  longest = 0;
  for (auto d : DayNames) longest = std::max(longest, d.size());
  EXPECT_EQ(longest, kDayNameCapacity);

  EXPECT_EQ(DefaultCompanyName, "A VERY GOOD REAL ESTATE COMPANY.");
  // The default name is exactly 32 characters long, so any smaller capacity would cut it.
  EXPECT_GE(kDefaultCompanyNameCapacity, 32u);
  EXPECT_LE(kDefaultCompanyNameCapacity, 41u);
}

// The texts the setup program shows, and a few of the others, word for word.
TEST(Tables, ExactTexts) {
  // Entry functions count from 1 while the arrays count from 0: entry 9 is MessageTable[8].
  EXPECT_EQ(MessageTableEntry(9),
            "                            Numbers Only Please !                            ");
  EXPECT_EQ(MessageTableEntry(1),
            "     Use the Left/Right arrow keys to select from Menu, then Press Enter.    ");
  EXPECT_EQ(MessageTableEntry(15),
            "           The record you wish to Restore has not been Deleted               ");
  EXPECT_EQ(HelpLineTableEntry(1),
            "    Press Enter to Accept ,  Press any other key to allow re-editing         ");
  EXPECT_EQ(HelpLineTableEntry(2),
            "       Press Enter to Continue this operation, pressing any other key exits  ");
  EXPECT_EQ(HelpLineTableEntry(5),
            "    Press Enter to save the Edited Version, any other key Abandons changes   ");
  EXPECT_EQ(HelpLineTableEntry(14),
            "   Press Enter to Accept, Esc to Abandon, any other key to Edit this Data    ");
  EXPECT_EQ(MenuBars[0], "   Quit           Rentals        Sales          Recalls                    ");
  EXPECT_EQ(MenuHelpTable[26],
            " Find Records entered or deleted/transferred between specified dates            ");
  EXPECT_EQ(StatusLineTable[6], "                 *** THIS RECORD HAS BEEN DELETED ***                       ");
  EXPECT_EQ(MenuTitles[8], " Using Re-calls DataBase  ");
  EXPECT_EQ(DatabaseFileNames[0], "SALEMAIN.DTA");
  EXPECT_EQ(DatabaseFileNames[8], "RECLCOMM.DTA");
}

TEST(Tables, StatusLine13IsAnOutOfMemoryText) {
  EXPECT_NE(StatusLineTable[12].find("Out of Memory"), std::string_view::npos);
}

// The leading spaces centre each message and help line as the main program
// placed them; a lost blank would shift the whole line.
TEST(Tables, LeadingBlanksOfMessagesAndHelpLines) {
  // One number for each entry, in order. Message 9 has 28 blanks, 21 characters of text and 28
  // blanks again, which makes its 77; message 6 starts at the very first column.
  const std::array<std::size_t, 15> messageLead = {5, 24, 22, 22, 4, 0, 8, 2, 28, 24, 7, 11, 9, 3, 11};
  const std::array<std::size_t, 14> helpLead = {4, 7, 13, 9, 4, 2, 1, 12, 2, 2, 2, 2, 2, 3};
  // An empty or wholly blank entry fails here too, since the search then returns npos, which
  // equals none of the expected counts.
  for (int n = 1; n <= 15; ++n)
    EXPECT_EQ(MessageTableEntry(n).find_first_not_of(' '), messageLead[n - 1]) << "message " << n;
  for (int n = 1; n <= 14; ++n)
    EXPECT_EQ(HelpLineTableEntry(n).find_first_not_of(' '), helpLead[n - 1]) << "help line " << n;
}

TEST(Tables, EntriesOutsideTheirRangeAreEmpty) {
  // 0 and 16 are the nearest numbers outside 1 to 15. INT_MIN requires the range to be checked
  // before 1 is subtracted, since that subtraction would overflow.
  for (int n : {0, -1, 16, INT_MIN, INT_MAX}) EXPECT_TRUE(MessageTableEntry(n).empty()) << n;
  for (int n : {0, -1, 15, INT_MIN, INT_MAX}) EXPECT_TRUE(HelpLineTableEntry(n).empty()) << n;
  // The last valid number must still reach the last row, so the upper bound is inclusive.
  EXPECT_EQ(MessageTableEntry(15), MessageTable[14]);
  EXPECT_EQ(HelpLineTableEntry(14), HelpLineTable[13]);
}

TEST(Tables, LeadingDataBytes) {
  EXPECT_EQ(LeadingDataTable[5], 0x40);
  EXPECT_EQ(LeadingDataTable[7], 0x02);
  EXPECT_EQ(LeadingDataTable[8], 0x01);
  // The index is written as row * 8 + byte, both from 0: row 3, byte 2 is element 26.
  EXPECT_EQ(LeadingDataTable[3 * 8 + 2], 0x7E);
  EXPECT_EQ(LeadingDataTable[7 * 8 + 5], 0x01);
  const std::array<std::uint8_t, 8> lastRow = {0x00, 0x00, 0x00, 0x00, 0xA8, 0x80, 0xA8, 0x00};
  // Compares eight bytes from element 96, which is 12 * 8, the start of row 12. The table must
  // therefore hold at least 104 bytes.
  EXPECT_TRUE(std::equal(lastRow.begin(), lastRow.end(), LeadingDataTable.begin() + 96));
}

// Positions count from 1 on a screen of 80 columns and 25 rows, so a 0 is an error. Sharing K
// makes a column table and a row table of different sizes fail to compile.
template <std::size_t K>
void ExpectOnScreen(const std::array<std::uint8_t, K>& columns, const std::array<std::uint8_t, K>& rows) {
  for (std::size_t i = 0; i < K; ++i) {
    EXPECT_GE(columns[i], 1);
    EXPECT_LE(columns[i], 80);
    EXPECT_GE(rows[i], 1);
    EXPECT_LE(rows[i], 25);
  }
}

TEST(Tables, ScreenPositions) {
  ExpectOnScreen(ScreenColumns1, ScreenRows1);
  ExpectOnScreen(ScreenColumns2, ScreenRows2);
  ExpectOnScreen(ScreenColumns3, ScreenRows3);

  // A position is the column and the row at the same index of two parallel tables, so an entry
  // added to or moved in one needs the same change in the other.
  EXPECT_EQ((std::pair{ScreenColumns1[0], ScreenRows1[0]}), (std::pair<std::uint8_t, std::uint8_t>{30, 4}));
  EXPECT_EQ((std::pair{ScreenColumns1[16], ScreenRows1[16]}), (std::pair<std::uint8_t, std::uint8_t>{76, 12}));
  EXPECT_EQ((std::pair{ScreenColumns1[32], ScreenRows1[32]}), (std::pair<std::uint8_t, std::uint8_t>{74, 20}));
  EXPECT_EQ((std::pair{ScreenColumns1[37], ScreenRows1[37]}), (std::pair<std::uint8_t, std::uint8_t>{12, 11}));
  for (std::size_t i = 0; i < 21; ++i) {
    // The columns repeat in threes: index 4 gives 4 % 3 = 1, column 47.
    EXPECT_EQ(ScreenColumns2[i], (std::array<int, 3>{19, 47, 75}[i % 3])) << i;
  }
  EXPECT_EQ(ScreenRows2[0], 5);
  EXPECT_EQ(ScreenRows2[3], 8);
  EXPECT_EQ(ScreenRows2[20], 18);
  // Close to the columns of the second table but not equal: 48 and 76 here, 47 and 75 there.
  EXPECT_EQ(ScreenColumns3, (std::array<std::uint8_t, 3>{19, 48, 76}));
  EXPECT_EQ(ScreenRows3, (std::array<std::uint8_t, 3>{4, 4, 4}));
}

TEST(Tables, AreaFactorBytes) {
  EXPECT_EQ(AreaFactor.bytes, (std::array<std::uint8_t, 6>{0x84, 0x8F, 0xC2, 0xF5, 0x28, 0x2C}));
  // Compared exactly, with no tolerance: the six bytes hold a value about 5e-12 below 10.76, and
  // the conversion must give that value, not the rounded decimal.
  EXPECT_EQ(AreaFactor.ToDouble(), 10.759999999994761);
}

}  // namespace
}  // namespace qv
