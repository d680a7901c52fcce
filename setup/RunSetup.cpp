// The run of qvsetup from loading the configuration to the completion screen:
// the introduction, the choice of video mode that fixes the colour scheme of
// every later screen, the configuration stages, and the district names.
#include <array>
#include <string>

#include "platform/Keys.h"
#include "platform/TypedNumberReader.h"
#include "common/Journal.h"
#include "platform/Notices.h"
#include "setup/SetupSession.h"

namespace qv {

namespace {

// One row of the colour scheme for each value of VideoMode.
struct ColourScheme {
  std::uint8_t biosMode;
  std::uint8_t normalAttr;
  std::uint8_t fieldAttr;
  std::uint8_t messageAttr;
  std::uint8_t highlightRule;
  std::uint16_t screenBase;
};

constexpr std::array<ColourScheme, 4> kSchemes{{
    {},                                       // 0: never chosen
    {7, 0x0F, 0x70, 0xF0, 0x0F, 0xB000},      // 1: monochrome card and screen
    {2, 0x0F, 0x70, 0xF0, 0x0F, 0xB800},      // 2: colour card, monochrome screen
    {3, 0x1F, 0x30, 0x1C, 0x1F, 0xB800},      // 3: colour card and screen
}};

void WriteIntroduction(TextScreen& screen, const ConfigRecord& config) {
  screen.GotoXY(20, 1);
  screen.WriteLn("QUORVEL CONFIGURATION PROGRAM");
  screen.WriteLn("        You can leave this program later without making changes");
  screen.WriteLn();
  screen.WriteLn("This program configures Quorvel in the following ways :-");
  screen.WriteLn();
  screen.WriteLn("Sets up the program for your screen and video card.");
  screen.WriteLn();
  screen.WriteLn("Sets up the 6 fields that you can rename to suit your own requirements.");
  screen.WriteLn();
  screen.WriteLn("Sets the maximum and minimum values for the various checks");
  screen.WriteLn("to be made on data during input.");
  screen.WriteLn();
  screen.WriteLn("Sets the printer codes to those used by your particular printer.");
  screen.WriteLn();
  screen.WriteLn("Sets the message that appears under the company name on each print out.");
  screen.WriteLn();
  screen.WriteLn("Current video mode stored is " + std::to_string(config.VideoMode));
  screen.WriteLn();
  screen.WriteLn("Color Card (CGA or EGA) with Color Screen       Mode 3");
  screen.WriteLn("Color Card (CGA) with Monochrome Screen         Mode 2");
  screen.WriteLn("Monochrome Card and Screen                      Mode 1");
  screen.WriteLn();
}

// Asks until the typed number, kept in its low byte, is a mode from 1 to 3.
// A rejected entry gets no message: the prompt is written again where the
// cursor stands.
void ReadVideoMode(SetupSession& s) {
  TextScreen& screen = s.console.Screen();
  TypedNumberReader reader(s.console);
  for (;;) {
    screen.Write("Input required video mode and press Enter ");
    const auto number = reader.ReadNumber();
    if (!number) continue;
    s.Config.VideoMode = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*number));
    if (s.Config.VideoMode >= 1 && s.Config.VideoMode <= 3) return;
  }
}

void WarnOfModeChange(SetupSession& s) {
  TextScreen& screen = s.console.Screen();
  screen.WriteLn();
  screen.WriteLn("You have reset the video mode.  Even if your other requirements");
  screen.WriteLn("remain unchanged you must save files when asked to, or the new");
  screen.WriteLn("video mode will not be saved.");
  screen.WriteLn("                     PRESS ANY KEY TO CONTINUE ");
  // One key code, as on the PC: the second code of an arrow or function key is
  // left waiting and answers the help line that follows.
  s.kit.LastKey = s.console.ReadKey();
}

void SwitchVideoMode(SetupSession& s, std::uint8_t startupAttr) {
  const ColourScheme& scheme = kSchemes[s.Config.VideoMode];
  TextScreen& screen = s.console.Screen();
  s.ScreenBase = 0xB800;
  screen.SetVideoMode(scheme.biosMode);
  // The mode switch leaves the console in the attribute it had at start.
  screen.SetTextAttr(startupAttr);
  s.kit.NormalAttr = scheme.normalAttr;
  s.kit.FieldAttr = scheme.fieldAttr;
  s.kit.MessageAttr = scheme.messageAttr;
  s.kit.HighlightRule = scheme.highlightRule;
  s.ScreenBase = scheme.screenBase;
}

// Reads the 28 names of District.DTA; records after the 28th are not used.
// The file stays open while the names are edited, and is closed by the caller.
void LoadDistrictNames(SetupSession& s) {
  s.DistrictFile = s.files.Open(kDistrictFileName, kDistrictRecordSize);
  ReadDistrictNames(*s.DistrictFile, s.DistrictNames);
}

void ShowCompletion(TextScreen& screen) {
  screen.SetTextAttr(0x0F);
  screen.ClrScr();
  screen.GotoXY(1, 1);
  screen.Write("                **** RE-CONFIGURATION COMPLETED ****");
}

}  // namespace

void ReadDistrictNames(RecordFile& file, DistrictNameTable& names) {
  std::array<std::uint8_t, kDistrictRecordSize> record{};
  for (int d = 1; d <= kDistrictCount; ++d) {
    file.Read(static_cast<std::uint64_t>(d - 1), record);
    names[d].Decode(record);
  }
}

std::uint8_t FieldAttrOfMode(std::uint8_t videoMode) {
  return videoMode >= 1 && videoMode <= 3 ? kSchemes[videoMode].fieldAttr : kSchemes[1].fieldAttr;
}

void RunConfigurationStages(SetupSession& s) {
  s.kit.UnderlineAfterEdit = true;
  VariableFieldsStage(s);
  PrinterDriverStage(s);
  DataCheckStage(s);
  SaveAndConvert(s);
}

void RunSetup(SetupSession& s) {
  TextScreen& screen = s.console.Screen();

  // Nothing is shown before the configuration has been read. The directory is
  // the run's alone until it ends: a second run would read a configuration
  // this one is about to replace.
  s.files.LockForRun();
  FinishInterruptedWork(s.files, [](const std::string& line) { Notice(line); });
  LoadConfig(s.files, s.OldConfig);
  s.Config = s.OldConfig;

  const std::uint8_t startupAttr = screen.AttrAtCursor() & 0x7F;
  screen.SetTextAttr(startupAttr);
  screen.ClrScr();
  WriteIntroduction(screen, s.Config);

  const std::uint8_t storedMode = s.Config.VideoMode;
  ReadVideoMode(s);
  if (s.Config.VideoMode != storedMode) WarnOfModeChange(s);

  SwitchVideoMode(s, startupAttr);
  screen.GotoXY(12, 12);
  screen.Write("        If you wish to examine this program,");
  screen.GotoXY(12, 14);
  screen.Write("you may continue without being forced to make changes.");

  s.kit.ShowHelpLine(2);
  if (s.kit.LastKey == Key::Enter) {
    RunConfigurationStages(s);
    s.kit.AskYesNoQuestion("Do you want to re-configure the district names. Y/N. ");
    if (s.kit.LastKey == 'Y') {
      LoadDistrictNames(s);
      DistrictNamesStage(s);
      s.DistrictFile->Close();
      s.DistrictFile.reset();
    }
  }

  ShowCompletion(screen);
}

}  // namespace qv
