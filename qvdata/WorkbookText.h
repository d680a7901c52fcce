// WorkbookText: how a workbook's cells hold their values as text, for the
// export that writes them and the import that reads them back: the `_xHHHH_`
// escapes of cell strings, the column letters of a cell reference, the day a
// date cell's serial number names, the text of a number cell, and which number
// formats show a date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A cell string escapes a character as `_xHHHH_` (four hex digits), and so a
// text that holds such a sequence itself has its underscore written `_x005F_`.
// EscapeCellText gives the form a workbook stores, DecodeCellText the text a
// spreadsheet shows; DecodeCellText(EscapeCellText(t)) == t for every t.
std::string EscapeCellText(std::string_view text);
std::string DecodeCellText(std::string_view stored);

// The column of a cell reference ("A1" 0, "AB12" 27, "XFD9" 16383), or
// nothing for a reference that names no column of a sheet.
std::optional<std::uint32_t> ReferenceColumn(std::string_view reference);
// "A" for 0, "AB" for 27.
std::string ColumnLetters(std::uint32_t column);

// The number of a number cell as the shortest text that reads back as the
// same number, without an exponent: 7, -3, 8.5, 0.1.
std::string NumberText(double number);

// The day a date cell's serial number names, as yyyy-mm-dd (with hh:mm:ss
// after it when the number holds a time of day too), counted as the workbook
// counts: from 1899-12-31 with the day 1900-02-29 that never was (the 1900
// system), or from 1904-01-01. A number that names no day of the years
// 1900..9999 is given as NumberText.
std::string SerialDateText(double serial, bool date1904);

// Whether the number format `id` (a built-in one, or one of the workbook's own
// with its format code `code`) shows a number as a date: the built-in formats
// 14..22, and every format whose code shows a day, a month or a year.
bool IsDateFormat(std::uint32_t id, std::optional<std::string_view> code);

}  // namespace qv
