// The district names stage: the 28 district names edited on two form screens,
// then, on confirmation, District.DTA and DISTHELP.DTA, the district code list
// screen that the main program shows as its help, cell for cell.
#include "common/Journal.h"
#include <string>
#include <span>
#include <vector>

#include "platform/Keys.h"
#include "setup/SetupSession.h"
#include "setup/form/FormItems.h"

namespace qv {

namespace {

// An edited name is filled with dots up to this length, so that the names line
// up with dot leaders on the code list.
constexpr std::size_t kPaddedLength = 26;
constexpr int kNameWidth = 28;
constexpr int kDistrictsPerScreen = 14;

std::string TwoDigits(int d) {
  return std::string{static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
}

// Where district d's name starts on its form screen; its label is the eight
// cells before.
int ValueColumn(int d) { return d % 2 == 1 ? 10 : 51; }
int FormRow(int d) { return 5 + 2 * (((d - 1) % kDistrictsPerScreen) / 2); }

void DrawDistricts(SetupSession& s, int first, int last) {
  TextScreen& screen = s.console.Screen();
  for (int d = first; d <= last; ++d) {
    screen.GotoXY(ValueColumn(d) - 8, FormRow(d));
    screen.Write("Dist " + TwoDigits(d) + ":" + s.DistrictNames[d].Text());
  }
}

void EditDistricts(SetupSession& s, int first, int last) {
  for (int d = first; d <= last; ++d) {
    if (!EditTextItem(s.kit, TextItem{ValueColumn(d), FormRow(d), kNameWidth})) continue;
    ShortString<28>& name = s.DistrictNames[d];
    name = s.kit.EditBuffer.Text();
    PadDistrictName(name);
  }
}

// The code list as the main program's help screen shows it: the title on row 1,
// then two districts a row from row 3, odd codes on the left.
void DrawCodeList(TextScreen& screen, const DistrictNameTable& names, std::uint8_t videoMode,
                  std::uint8_t fieldAttr) {
  screen.SetTextAttr(videoMode == 1 ? fieldAttr : 0x4F);
  screen.ClrScr();
  screen.GotoXY(1, 1);
  screen.WriteLn("                              DISTRICT CODES");
  for (int d = 1; d <= kDistrictCount; ++d) {
    if (d % 2 == 1) {
      screen.GotoXY(2, d / 2 + 3);
    } else {
      screen.GotoXY(41, d / 2 + 2);
    }
    screen.Write(names[d].Text() + "  " + TwoDigits(d));
  }
}

std::vector<std::uint8_t> EncodeDistrictNames(const DistrictNameTable& names) {
  std::vector<std::uint8_t> bytes(kDistrictCount * kDistrictRecordSize);
  for (int d = 1; d <= kDistrictCount; ++d) {
    auto record = std::span(bytes).subspan((d - 1) * kDistrictRecordSize, kDistrictRecordSize);
    names[d].Encode(record);
    // A length byte beyond 28 read from a damaged file is stored as the
    // length actually used, so the main program never reads past the record.
    record[0] = static_cast<std::uint8_t>(names[d].Length());
  }
  return bytes;
}

}  // namespace

void DistrictNamesStage(SetupSession& s) {
  TextScreen& screen = s.console.Screen();

  s.kit.PaintForm();
  s.kit.UnderlineAfterEdit = true;
  screen.SetTextAttr(s.kit.NormalAttr);
  screen.GotoXY(17, 3);
  screen.Write("These Districts will appear on the Help Screen.");
  DrawDistricts(s, 1, kDistrictsPerScreen);
  screen.GotoXY(17, 21);
  screen.Write("Districts numbers 15 to 28 are on the next screen.");

  // The first screen is edited again as it stands; the second is redrawn
  // first, so that it shows the names as they now are.
  EditUntilEnterAtHelpLine(s.kit, [&] { EditDistricts(s, 1, kDistrictsPerScreen); });
  EditUntilEnterAtHelpLine(s.kit, [&] {
    s.kit.PaintForm();
    DrawDistricts(s, kDistrictsPerScreen + 1, kDistrictCount);
    EditDistricts(s, kDistrictsPerScreen + 1, kDistrictCount);
  });

  s.kit.ShowHelpLine(5);
  if (s.kit.LastKey != Key::Enter) return;

  WriteDistrictFiles(s.files, screen, s.DistrictNames, s.Config.VideoMode, s.kit.FieldAttr);
}

void PadDistrictName(ShortString<28>& name) {
  while (name.Length() < kPaddedLength) name.Append('.');
}

void WriteDistrictFiles(FileSystem& fs, TextScreen& screen, const DistrictNameTable& names,
                        std::uint8_t videoMode, std::uint8_t fieldAttr) {
  // Both files are replaced whole through temporary files, both checked and
  // both written before either takes the old one's place, so a failed write
  // leaves the old names (and the old help screen) on disk; the two are one
  // journalled piece of work, so that a crash between their renames is
  // finished by the next start instead of leaving new names beside the old
  // help screen.
  DrawCodeList(screen, names, videoMode, fieldAttr);
  const std::vector<std::uint8_t> encoded = EncodeDistrictNames(names);
  const auto& memory = screen.Memory();
  // ScreenBase names the segment the PC copies from (B000h in mode 1, B800h
  // otherwise); here both are the one screen buffer, whose first 2560 bytes
  // are rows 1 to 16.
  const WholeFile files[] = {
      {kDistrictFileName, kDistrictRecordSize, encoded},
      {kDistrictHelpFileName, kDistrictHelpSize, std::span(memory.data(), kDistrictHelpSize)},
  };
  ReplaceFilesJournalled(fs, files, JournalWork::kDistricts);
}

}  // namespace qv
