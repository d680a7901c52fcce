// The variable fields stage: the user renames the six property fields whose
// meaning the agency chooses (two numeric, two yes/no, two text), with the
// texts printed beside them and the money flags; afterwards, on every run, the
// four abbreviations the main program shows are derived from the labels.
#include <array>
#include <string>
#include <string_view>

#include "setup/ConfigFormItems.h"
#include "setup/SetupSession.h"

namespace qv {

namespace {

constexpr std::string_view kQuestion = "Do you want to re-configure the variable fields Y/N. ";
constexpr int kMoneyCaptionColumn = 62;
constexpr std::size_t kLabelWidth = variable_fields_form::kLabelWidth;

constexpr std::string_view kNumericLabelCaption = "Variable Numeric Field #";
constexpr std::string_view kSuffixCaption = "Any text to follow field on printout    :";
constexpr std::string_view kCommentCaption = "Printout comment to appear if field = Y :";
constexpr std::string_view kMoneyCaption = "Money Y/N :";

// Removed in this order, and only while the four abbreviations together are
// longer than 40 characters: runs of blanks first, then lower-case vowels,
// then capital vowels.
constexpr std::array<std::string_view, 12> AbbreviationPatterns = {
    "  ", " ", "u", "i", "a", "o", "e", "U", "I", "A", "O", "E"};
constexpr std::size_t kAbbreviationRoom = 40;

void PaintVariableFieldsForm(FormKit& kit, const ConfigRecord& c) {
  TextScreen& screen = kit.screen();
  kit.PaintForm();
  // Captions and values go out in the attribute in force, the normal one.
  auto left = [&](int row, std::string_view caption, const std::string& value) {
    WriteAt(screen, 2, row, caption);
    screen.Write(value);
  };
  auto money = [&](int row, char flag) {
    WriteAt(screen, kMoneyCaptionColumn, row, kMoneyCaption);
    screen.WriteChar(static_cast<std::uint8_t>(flag));
  };
  left(3, std::string(kNumericLabelCaption) + "1, Label        :", c.Numeric1Label.Text());
  money(3, c.Numeric1IsMoney);
  left(5, kSuffixCaption, c.Numeric1Suffix.Text());
  left(7, std::string(kNumericLabelCaption) + "2, Label        :", c.Numeric2Label.Text());
  money(7, c.Numeric2IsMoney);
  left(9, kSuffixCaption, c.Numeric2Suffix.Text());
  left(11, "Variable Yes/No  Field #1, Label        :", c.YesNo1Label.Text());
  left(13, kCommentCaption, c.YesNo1Comment.Text());
  left(15, "Variable Yes/No  Field #2, Label        :", c.YesNo2Label.Text());
  left(17, kCommentCaption, c.YesNo2Comment.Text());
  left(19, "Variable Text Field #1, Label           :", c.Text1Label.Text());
  left(21, "Variable Text Field #2, Label           :", c.Text2Label.Text());
}

// A label also gets its capital copy; the field keeps what was typed, at most
// its capacity.
void EditPass(FormKit& kit, ConfigRecord& c) {
  using namespace variable_fields_form;
  EditTextItem(kit, kNumeric1Label, c.Numeric1Label, c.Numeric1LabelUpper);
  EditFlagItem(kit, kNumeric1IsMoney, c.Numeric1IsMoney);
  EditTextItem(kit, kNumeric1Suffix, c.Numeric1Suffix);
  EditTextItem(kit, kNumeric2Label, c.Numeric2Label, c.Numeric2LabelUpper);
  EditFlagItem(kit, kNumeric2IsMoney, c.Numeric2IsMoney);
  EditTextItem(kit, kNumeric2Suffix, c.Numeric2Suffix);
  EditTextItem(kit, kYesNo1Label, c.YesNo1Label, c.YesNo1LabelUpper);
  EditTextItem(kit, kYesNo1Comment, c.YesNo1Comment);
  EditTextItem(kit, kYesNo2Label, c.YesNo2Label, c.YesNo2LabelUpper);
  EditTextItem(kit, kYesNo2Comment, c.YesNo2Comment);
  EditTextItem(kit, kText1Label, c.Text1Label, c.Text1LabelUpper);
  EditTextItem(kit, kText2Label, c.Text2Label, c.Text2LabelUpper);
}

}  // namespace

void FillWithSpaces(ShortString<variable_fields_form::kLabelWidth>& s) {
  // A length byte beyond 15 from a damaged file is first set to the 15
  // characters shown, so that the main program reads the label as shown.
  s = s.Text();
  while (s.Length() < kLabelWidth) s.Append(' ');
}

void VariableFieldsStage(SetupSession& s) {
  FormKit& kit = s.kit;
  ConfigRecord& c = s.Config;
  kit.AskYesNoQuestion(kQuestion);
  if (kit.LastKey == 'Y') {
    PaintVariableFieldsForm(kit, c);
    // The form stays as typed between passes; another pass starts again at
    // the first item.
    EditUntilEnterAtHelpLine(kit, [&] { EditPass(kit, c); });

    // The data checking screen writes each label inside a caption and its
    // value at a fixed column behind it, so every label is exactly 15 wide.
    for (auto* label : {&c.Numeric1Label, &c.Numeric2Label, &c.YesNo1Label, &c.YesNo2Label,
                        &c.Text1Label, &c.Text2Label, &c.Numeric1LabelUpper,
                        &c.Numeric2LabelUpper, &c.YesNo1LabelUpper, &c.YesNo2LabelUpper,
                        &c.Text1LabelUpper, &c.Text2LabelUpper})
      FillWithSpaces(*label);
  }
  DeriveAbbreviations(c);
}

void DeriveAbbreviations(ConfigRecord& config) {
  struct Pair {
    ShortString<kLabelWidth>& abbrev;
    const ShortString<kLabelWidth>& label;
  };
  const std::array<Pair, 4> pairs = {Pair{config.Numeric2Abbrev, config.Numeric2Label},
                                     Pair{config.Numeric1Abbrev, config.Numeric1Label},
                                     Pair{config.YesNo2Abbrev, config.YesNo2Label},
                                     Pair{config.YesNo1Abbrev, config.YesNo1Label}};
  std::size_t index = 0;
  std::size_t total = 0;
  do {
    const std::string_view pattern = AbbreviationPatterns[index];
    total = 0;
    for (const Pair& p : pairs) {
      if (index == 0) p.abbrev = p.label.Text();
      std::string text = p.abbrev.Text();
      for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
        text.erase(at, pattern.size());
      p.abbrev = text;
      total += p.abbrev.Length();
    }
    ++index;
    // Abbreviations still too long after every pattern stay as they are:
    // they are never cut.
  } while (total > kAbbreviationRoom && index < AbbreviationPatterns.size());
}

}  // namespace qv
