// The texts and numbers below are the package's own and must stay byte for
// byte as they are: the main program shows them, and every text has the exact
// length its table promises (leading and trailing blanks are part of it).
// The fifteen tables stand in the package's own order of declaration, from
// LeadingDataTable to AreaFactor, the three pairs of screen positions counting
// as one table each.
#include "common/Tables.h"

namespace qv {

namespace {

template <std::size_t K>
std::string_view EntryFromOne(const std::array<std::string_view, K>& table, int n) {
  if (n < 1 || static_cast<std::size_t>(n) > K) return {};
  return table[static_cast<std::size_t>(n - 1)];
}

}  // namespace

// Carried for the main program; 13 rows of 8 bytes.
const std::array<std::uint8_t, 104> LeadingDataTable = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x02,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x20, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x38, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x14, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x14, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x28, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x7E, 0x00, 0x08, 0x00, 0x20, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xA8, 0x80, 0xA8, 0x00,
};

// The company name printed until the agency types its own (up to 41 characters).
const std::string_view DefaultCompanyName = "A VERY GOOD REAL ESTATE COMPANY.";

// Sales, Rentals, Re-calls; main, index and comment file of each. The two
// companion programs open the databases under their own spellings instead.
const std::array<std::string_view, 9> DatabaseFileNames = {
    "SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA",
    "RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA",
    "RECLMAIN.DTA", "RECLINDX.DTA", "RECLCOMM.DTA",
};

// Months 1 to 12, stored from January.
const std::array<std::string_view, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Days 0 to 6, Sunday first.
const std::array<std::string_view, 7> DayNames = {
    "Sun.", "Mon.", "Tues.", "Wed.", "Thurs.", "Fri.", "Sat.",
};

// Menu bars, 75 characters each.
const std::array<std::string_view, 6> MenuBars = {
    "   Quit           Rentals        Sales          Recalls                    ",
    "   Return         Update         Locate         Print         View         ",
    "  Return    Edit      Add      Restore   Transfer   Delete    Pack         ",
    "   Return     Numbered    Selected     Style      Quality      Cancel      ",
    "   Return        Numbered        Selected       Style         Quality      ",
    "   Return     By Type    By Address    By Date      View       Print       "
};

// Explanations of the menu items: 74 characters, the last one 80.
const std::array<std::string_view, 27> MenuHelpTable = {
    " Leave this Program !  Do not turn off computer without quitting first    ",
    " SELECT Records of Properties TO LET and go to next menu                  ",
    " SELECT Records of Properties FOR SALE and go to next menu                ",
    " SELECT Records of Properties CURRENTLY LET and go to next menu           ",
    " Leave this Menu and Return to Previous Menu                              ",
    " Alter Data by Editing, Adding, Deleting or Transfering Records           ",
    " Find Records According to Specified Requirements or Address              ",
    " Go to Print Menu to Print Records Out Unconditionally                    ",
    " Go to View Menu to see Records on Screen, and Optionally Print them      ",
    " Change the Information Filed on a Property                               ",
    " Add a new property to the Files                                          ",
    " Restore records previously marked as deleted                             ",
    " Transfer properties between Rental and Recall Databases                  ",
    " Print numbered record/s                                                  ",
    " Print all records as previously selected using the LOCATE menu           ",
    " Cycle through Printing Styles for Output, Status Bar shows the Setting   ",
    " Select Quality of printing, current setting is shown on the Status Bar   ",
    " See a numbered record on the Screen and Browse through records           ",
    " See all records previously selected using the LOCATE menu                ",
    " Cancel Printing of all output currently in progress                      ",
    " Find Properties which meet your requirements                             ",
    " Search for Properties with a specified address                           ",
    " Go to View Menu to See records chosen by the LOCATE Menu                 ",
    " Go to Print Menu to Print records chosen by the LOCATE Menu              ",
    " Mark a record as deleted, but do not delete from disk                    ",
    " Pack the Disk to Permenently Erase Deleted Records                       ",
    " Find Records entered or deleted/transferred between specified dates            "
};

// Status line texts, 76 characters each.
const std::array<std::string_view, 16> StatusLineTable = {
    "                Reading in the Records..... Please Wait ....                ",
    "                Searching ....  Please Wait                                 ",
    " Press up-arrow for last, down-arrow for next, P to Print or Esc to leave   ",
    " Printing selected records.. Please wait or to stop me press Escape         ",
    " Press up-arrow for last, down-arrow for next or Esc to leave               ",
    "                       Press Escape to leave Remarks.                       ",
    "                 *** THIS RECORD HAS BEEN DELETED ***                       ",
    "                Transferring Record .... Please Wait .....                  ",
    "         Compacting Main File and Index File ....  Please Wait .....        ",
    "                Compacting Comment File ....  Please Wait .....             ",
    "          Packing frees the disk space wasted by deleted records            ",
    "          However, all deleted records will be erased from the disk         ",
    "          Out of Memory: not enough room to hold all these records ....     ",
    " Out of Disk Space: Pack the Databases to remove deleted records from Disk  ",
    "      Printing Cancelled ...    Turn off printer & re-align Paper.          ",
    "        Unable to store all your comments for this record because ....      "
};

// Messages 1 to 15 for row 25, 77 characters each.
const std::array<std::string_view, 15> MessageTable = {
    "     Use the Left/Right arrow keys to select from Menu, then Press Enter.    ",
    "                        Only {Y}es or {N}o allowed here                      ",
    "                      Only {C}ommunal or {P}rivate Allowed here              ",
    "                      Number of bedrooms must be between 1 and 6             ",
    "    Number of Car parking spaces must be between 0 and 3  or {U}nknown       ",
    "Only {C}oke {E}lectric {G}as {O}il {S}olar {W}ood  or {U}nknown allowed here ",
    "        The Record you have chosen has been deleted;  Access Denied!         ",
    "  Only {A}partment, {C}ondo, {H}ouse, {T}own House or {R}ow House  allowed   ",
    "                            Numbers Only Please !                            ",
    "                        Number of Floors must be between 1 and 5             ",
    "       The word you wish to search for must contain at least 3 letters       ",
    "           Transfers to and from the Sales Database are not allowed          ",
    "         Only {F}urnished, {S}erviced or {U}nfurnished allowed here.         ",
    "   Only {C}entral, {U}nknown  or number (1 to 6 ) of units allowed here.     ",
    "           The record you wish to Restore has not been Deleted               "
};

// Help lines 1 to 14 for row 24, 77 characters each.
const std::array<std::string_view, 14> HelpLineTable = {
    "    Press Enter to Accept ,  Press any other key to allow re-editing         ",
    "       Press Enter to Continue this operation, pressing any other key exits  ",
    "             This file not found, Press Enter to create, other keys Exit     ",
    "         Press Enter to Save this new Record,  any other key to Abandon      ",
    "    Press Enter to save the Edited Version, any other key Abandons changes   ",
    "  If you want to input another new record press Enter, any other key to quit ",
    " No matching records found, Press Enter to edit requirements, other keys Exit",
    "            Press enter to begin searching, any other key exits.             ",
    "  If you want to edit another new record press Enter, any other key to quit  ",
    "  If you want to delete another record press Enter, any other key to quit    ",
    "  If you want to transfer another record press Enter, any other key to quit  ",
    "  Press Enter to reset defaults, any other key to keep current settings      ",
    "  If you want to Restore another record press Enter, any other key to quit   ",
    "   Press Enter to Accept, Esc to Abandon, any other key to Edit this Data    "
};

// Menu titles, 26 characters each.
const std::array<std::string_view, 9> MenuTitles = {
    " Main Menu - choose Dbase ",
    " Task Menu - choose a Task",
    " Update Menu - change data",
    " Print Menu               ",
    " View Menu                ",
    " Locate Menu              ",
    " Using Rentals DataBase   ",
    " Using Sales DataBase     ",
    " Using Re-calls DataBase  "
};

// Screen positions of the main program, three pairs of tables: entry i of a
// columns table and entry i of its rows table are one (column, row).
const std::array<std::uint8_t, 38> ScreenColumns1 = {
    30, 42, 12, 12, 50, 71, 74, 77, 74, 77, 18, 44, 74, 18, 44, 74, 76, 18, 20,
    44, 46, 74, 76, 18, 44, 74, 18, 44, 74, 18, 31, 41, 74, 18, 18, 18, 18, 12,
};
const std::array<std::uint8_t, 38> ScreenRows1 = {
    4,  4,  6,  8,  6,  6,  6,  6,  8,  8,  10, 10, 10, 12, 12, 12, 12, 14, 14,
    14, 14, 14, 14, 16, 16, 16, 18, 18, 18, 20, 20, 20, 20, 3,  5,  7,  9,  11,
};
const std::array<std::uint8_t, 21> ScreenColumns2 = {
    19, 47, 75, 19, 47, 75, 19, 47, 75, 19, 47, 75, 19, 47, 75, 19, 47, 75, 19, 47, 75,
};
const std::array<std::uint8_t, 21> ScreenRows2 = {
    5, 5, 5, 8, 8, 8, 10, 10, 10, 12, 12, 12, 14, 14, 14, 16, 16, 16, 18, 18, 18,
};
const std::array<std::uint8_t, 3> ScreenColumns3 = {19, 48, 76};
const std::array<std::uint8_t, 3> ScreenRows3 = {4, 4, 4};

// Square feet in a square metre: 10.76 as the nearest Real6, whose exact
// value is 10.759999999994761.
const Real6 AreaFactor{{0x84, 0x8F, 0xC2, 0xF5, 0x28, 0x2C}};

std::string_view MessageTableEntry(int n) { return EntryFromOne(MessageTable, n); }
std::string_view HelpLineTableEntry(int n) { return EntryFromOne(HelpLineTable, n); }

}  // namespace qv
