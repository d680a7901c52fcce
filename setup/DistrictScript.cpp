/*
 * Exchanges the 28 district names with a plain text, one name a line. On the way in, each line is
 * converted to the PC code page, checked and padded, and only when all 28 have passed are the
 * district file and the help screen file written, so a refused text changes neither. On the way
 * out the stored names become UTF-8 lines.
 */
#include "setup/DistrictScript.h"

#include <vector>

#include "common/ConfigRecord.h"
#include "common/DistrictFile.h"
#include "common/PropertyFields.h"
#include "platform/TextScreen.h"
#include "setup/ConfigScript.h"
#include "setup/SetupSession.h"
#include "setup/form/FormKit.h"

namespace qv {

namespace {

constexpr std::size_t kNameWidth = 28;

// The lines of a text, no more than one past the 28 names.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Splitting stops after a 29th line, which is enough to tell that there are too many. A newline
  // after the last name starts no further line, but a blank line between names counts as an empty
  // name.
  while (!text.empty() && lines.size() <= static_cast<std::size_t>(kDistrictCount)) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

void ApplyDistrictNames(FileSystem& fs, std::string_view text, bool cut) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::vector<std::string_view> lines = Lines(text);
  // A text cut short holds too many lines or, in its last one, a name too
  // long; how many lines it would have had is not known.
  if (lines.size() > static_cast<std::size_t>(kDistrictCount) ||
      (!cut && lines.size() != static_cast<std::size_t>(kDistrictCount)))
    throw ConfigRefused(lines.size() > static_cast<std::size_t>(kDistrictCount)
                            ? "line " + std::to_string(kDistrictCount + 1) + ": more than " +
                                  std::to_string(kDistrictCount) + " district names"
                            : "line " + std::to_string(lines.size() + 1) + ": " +
                                  std::to_string(kDistrictCount) + " district names are wanted, the file has " +
                                  std::to_string(lines.size()));
  DistrictNameTable names;
  for (int d = 1; d <= kDistrictCount; ++d) {
    const std::string where = "line " + std::to_string(d) + ": ";
    if (cut && static_cast<std::size_t>(d) == lines.size())
      throw ConfigRefused(where + "a name of more than " + std::to_string(kNameWidth) + " characters, at most " +
                          std::to_string(kNameWidth) + " are allowed");
    const std::string_view line = lines[static_cast<std::size_t>(d - 1)];
    const std::optional<std::string> name = TextFromUtf8(line);
    if (!name) throw ConfigRefused(where + "a character the PC code page does not have");
    // The length counts PC characters, not UTF-8 bytes, so a letter of two bytes counts once.
    if (name->size() > kNameWidth)
      throw ConfigRefused(where + "a name of " + std::to_string(name->size()) + " characters, at most " +
                          std::to_string(kNameWidth) + " are allowed");
    for (const char c : *name)
      if (!LineEditorTakes(static_cast<std::uint8_t>(c)))
        throw ConfigRefused(where + "the character " + TextToUtf8(std::string(1, c)) + " (PC code " +
                            std::to_string(static_cast<std::uint8_t>(c)) + ") cannot be typed in the form");
    names[d] = *name;
    // A name of 7 characters gets 19 dots, an empty line becomes 26 dots, and names of 26 to 28
    // characters stay as they are.
    PadDistrictName(names[d]);
  }
  // Only the video mode is used from the configuration: it picks the colours of the code list,
  // whose cells go from this local screen into the help file.
  ConfigRecord config;
  LoadConfig(fs, config);
  TextScreen screen;
  WriteDistrictFiles(fs, screen, names, config.VideoMode, FieldAttrOfMode(config.VideoMode));
}

std::string DistrictNamesText(FileSystem& fs) {
  auto file = fs.Open(kDistrictFileName, kDistrictRecordSize);
  DistrictNameTable names;
  ReadDistrictNames(*file, names);
  file->Close();
  std::string out;
  // Stored dots come out with the name; one already 26 long gains no more when the text is applied
  // again.
  for (int d = 1; d <= kDistrictCount; ++d) out += TextToUtf8(names[d].Text()) + '\n';
  return out;
}

}  // namespace qv
