// DistrictScript: the 28 district names from a text file instead of the
// district names stage (qvsetup --districts), and the stored names as text
// (--show-districts). Names are UTF-8 outside, one a line, and the PC code
// page inside, each byte as its glyph both ways.
#pragma once

#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace qv {

// Exactly 28 lines (a last line end is optional; CR LF is taken as one),
// each a name of at most 28 characters that the PC code page has and the
// form lets one type. Each is
// filled with dots as the stage fills a typed name, and District.DTA and
// DISTHELP.DTA are written as the stage writes them, in the video mode of
// QVCONFIG.DAT. A wrong line is refused with its number (ConfigRefused),
// nothing written.
// A leading byte-order mark is skipped, as spreadsheets and editors write one.
// `cut` says the text is only the first kLongestDistrictText bytes and one
// more of a longer input, which is certain to be refused: reading it stops
// there (more than 28 lines, or a line longer than any name).
void ApplyDistrictNames(FileSystem& fs, std::string_view text, bool cut = false);

// No text of 28 names is longer: 28 lines of 28 characters of at most 3
// bytes each (every PC character is in Unicode's first plane), a CR LF after
// each, and a byte-order mark.
inline constexpr std::size_t kLongestDistrictText = 28 * (28 * 3 + 2) + 3;

// The 28 names of District.DTA, one a line.
std::string DistrictNamesText(FileSystem& fs);

}  // namespace qv
