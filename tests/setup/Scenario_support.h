// Scenario tests of qvsetup's screens: a fake console with scripted keys, an
// in-memory current directory and a SetupSession on them, set up as the
// configuration stages find it (the colour scheme of a chosen video mode, the
// row under an edited field repainted after each entry). Tests type keys,
// run a stage or the whole run, and read the screen, the session and the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupSession.h"

namespace qv::test {

// The colour scheme the setup run sets for video mode 1, 2 or 3.
struct ColourScheme {
  std::uint8_t NormalAttr;
  std::uint8_t FieldAttr;
  std::uint8_t MessageAttr;
  std::uint8_t HighlightRule;
};
ColourScheme SchemeOfMode(int videoMode);

// A configuration an agency could start from: every number within its input
// bounds, every flag Y or N, labels and their capital copies filled to 15.
ConfigRecord SampleConfig();

// `text` filled up with blanks to `width` (never cut).
std::string Padded(std::string_view text, std::size_t width);

class Scenario {
 public:
  // OldConfig and Config both hold `config`; no file exists until a test puts one.
  explicit Scenario(const ConfigRecord& config = SampleConfig(), int videoMode = 3);
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  FakeConsole console;
  MemoryFileSystem files;
  SetupSession session;

  FormKit& kit() { return session.kit; }
  ConfigRecord& config() { return session.Config; }
  TextScreen& screen() { return console.Screen(); }

  // Keys: bytes as typed ("\r" Enter, "\x1b" Escape, "\b" Backspace), or an
  // extended key as 0 and its scan code (Key::Up ...).
  void Type(std::string_view keys) { console.Type(keys); }
  void Extended(std::uint8_t scanCode) { console.TypeExtended(scanCode); }
  // One form item edited: Enter at its edit prompt, then the text, then Enter
  // unless the text already fills `width` (the entry then ends by itself).
  void EditItem(std::string_view text, std::size_t width);
  // A key other than Enter at the edit prompts of `count` items in a row.
  void SkipItems(int count);

  // Screen: the characters of (column, row) on, a whole row, an attribute.
  std::string Text(int column, int row, int length) const { return console.Text(column, row, length); }
  std::string Row(int row) const { return console.Row(row); }
  std::uint8_t Attr(int column, int row) const { return console.Attr(column, row); }
  // The whole screen, for failure messages (shade shown as '#').
  std::string Dump() const { return console.Dump(); }

  // Files of the in-memory current directory.
  void PutConfigFile(const ConfigRecord& config);  // QVCONFIG.DAT
  // The bytes of a file; empty when it does not exist.
  std::vector<std::uint8_t> FileBytes(const std::string& name) const;
};

// The encoded bytes of one field of a ConfigRecord, by its name ("Numeric1Label").
std::vector<std::uint8_t> FieldBytes(const ConfigRecord& config, std::string_view field);
// The names of the fields whose encoded bytes differ, in record order.
std::vector<std::string> ChangedFields(const ConfigRecord& before, const ConfigRecord& after);
// The encoded bytes of a short string as it would be stored holding `text`
// over the raw bytes `base` had: length byte, then the text, then base's tail.
template <std::size_t N>
std::vector<std::uint8_t> StoredBytes(const ShortString<N>& base, std::string_view text) {
  ShortString<N> s = base;
  s = text;
  return {s.Raw().begin(), s.Raw().end()};
}

}  // namespace qv::test
