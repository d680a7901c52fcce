// The save step, the last of the configuration stages: help line 5 decides
// whether Config is written back; when a setting the stored records depend on
// changed, the explanation screen offers to convert them.
#include <string_view>

#include "common/ConfigRecord.h"
#include "common/Journal.h"
#include "platform/Keys.h"
#include "setup/ConvertDatabases.h"
#include "setup/SetupSession.h"

namespace qv {

namespace {

constexpr int kExplanationRow = 10;

constexpr std::string_view kChangesMade = "You have made changes to one or more of the following :- ";
constexpr std::string_view kSettingsNamed =
    "The date format, the units of area, the maximum rent or the maximum";
constexpr std::string_view kConversionNeeded =
    "price. Your existing records require conversion to remain compatible.";
constexpr std::string_view kConvertQuestion = "Do you want the conversions to be made automatically Y/N. ";

// The explanation screen; true when the user asks for the conversion.
bool AskToConvert(SetupSession& s) {
  TextScreen& screen = s.console.Screen();
  screen.ClrScr();
  do {
    screen.GotoXY(1, kExplanationRow);
    screen.WriteLn(kChangesMade);
    screen.WriteLn();
    screen.WriteLn(kSettingsNamed);
    screen.WriteLn(kConversionNeeded);
    screen.Write(kConvertQuestion);
    s.kit.LastKey = UpCase(s.console.ReadKey());
  } while (s.kit.LastKey != 'Y' && s.kit.LastKey != 'N');
  return s.kit.LastKey == 'Y';
}

}  // namespace

void SaveAndConvert(SetupSession& s) {
  s.kit.ShowHelpLine(5);
  if (s.kit.LastKey != Key::Enter) return;  // abandoned: nothing is written
  const ChangeFlags flags = ComputeChangeFlags(s.Config, s.OldConfig);
  if (!flags.Any()) {
    SaveConfig(s.files, s.Config);
    return;
  }
  // The databases are read for the journal before the configuration is
  // saved, so that once the conversion is confirmed its journal is durable at
  // once: a kill before that counts as N, a kill after it is finished by the
  // next start.
  ConversionPlan plan = PlanConversion(s.files, s.OldConfig, s.Config, SetupFileNames);
  SaveConfig(s.files, s.Config);
  if (AskToConvert(s)) ConvertDatabases(s, plan);
}

}  // namespace qv
