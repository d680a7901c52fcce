// EscapeSequences: the sequences terminals send after Esc, decoded to PC keys.
#include "platform/EscapeSequences.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Keys.h"

namespace qv::terminal {

namespace {

// The longest sequence read as one: what goes on beyond it is no key of any
// terminal, and the characters after it are keys of their own.
constexpr std::size_t kLongestSequence = 32;

constexpr KeyEvent Ext(std::uint8_t code) { return {KeyEvent::kExtended, code}; }
constexpr KeyEvent Char(std::uint8_t code) { return {KeyEvent::kChar, code}; }
constexpr KeyEvent Unknown() { return Ext(Key::Unknown); }

// The cursor and editing keys, each with its plain, Ctrl and Alt code.
struct CursorKey {
  std::uint8_t plain, ctrl, alt;
};
constexpr CursorKey kUp{Key::Up, Key::CtrlUp, Key::AltUp};
constexpr CursorKey kDown{Key::Down, Key::CtrlDown, Key::AltDown};
constexpr CursorKey kLeft{Key::Left, Key::CtrlLeft, Key::AltLeft};
constexpr CursorKey kRight{Key::Right, Key::CtrlRight, Key::AltRight};
constexpr CursorKey kHome{Key::Home, Key::CtrlHome, Key::AltHome};
constexpr CursorKey kEnd{Key::End, Key::CtrlEnd, Key::AltEnd};
constexpr CursorKey kPgUp{Key::PgUp, Key::CtrlPgUp, Key::AltPgUp};
constexpr CursorKey kPgDn{Key::PgDn, Key::CtrlPgDn, Key::AltPgDn};
constexpr CursorKey kIns{Key::Ins, Key::CtrlIns, Key::AltIns};
constexpr CursorKey kDel{Key::Del, Key::CtrlDel, Key::AltDel};

// The modifiers of xterm's parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
struct Modifiers {
  bool shift = false, alt = false, ctrl = false;
};
std::optional<Modifiers> ModifiersOf(long parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  const long bits = parameter - 1;
  return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};  // Meta counts as Alt
}

// Ctrl wins over Alt, and Shift leaves a cursor key as it is, as on the PC.
KeyEvent Cursor(const CursorKey& k, const Modifiers& m) {
  if (m.ctrl) return Ext(k.ctrl);
  if (m.alt) return Ext(k.alt);
  return Ext(k.plain);
}

// Fn, n from 1 to 12, with its modifiers.
KeyEvent Function(int n, const Modifiers& m) {
  if (n < 1 || n > 12) return Unknown();
  if (n <= 10) {
    const auto i = static_cast<std::uint8_t>(n - 1);
    if (m.ctrl) return Ext(static_cast<std::uint8_t>(Key::CtrlF1 + i));
    if (m.alt) return Ext(static_cast<std::uint8_t>(Key::AltF1 + i));
    if (m.shift) return Ext(static_cast<std::uint8_t>(Key::ShiftF1 + i));
    return Ext(Key::F(n));
  }
  const auto i = static_cast<std::uint8_t>(n - 11);
  if (m.ctrl) return Ext(static_cast<std::uint8_t>(Key::CtrlF11 + i));
  if (m.alt) return Ext(static_cast<std::uint8_t>(Key::AltF11 + i));
  if (m.shift) return Ext(static_cast<std::uint8_t>(Key::ShiftF11 + i));
  return Ext(static_cast<std::uint8_t>(Key::F11 + i));
}

// The keys of "Esc [ n ~" (and rxvt's "^", "$" and "@" endings).
KeyEvent Numbered(long n, const Modifiers& m) {
  switch (n) {
    case 1:
    case 7: return Cursor(kHome, m);
    case 2: return Cursor(kIns, m);
    case 3: return Cursor(kDel, m);
    case 4:
    case 8: return Cursor(kEnd, m);
    case 5: return Cursor(kPgUp, m);
    case 6: return Cursor(kPgDn, m);
    case 11: case 12: case 13: case 14: case 15: return Function(static_cast<int>(n - 10), m);
    case 17: case 18: case 19: case 20: case 21: return Function(static_cast<int>(n - 11), m);
    case 23: case 24: return Function(static_cast<int>(n - 12), m);
    default: return Unknown();
  }
}

// The key of a final letter that ends both CSI and SS3 forms (arrows, Home,
// End, F1 to F4).
std::optional<KeyEvent> Lettered(char32_t final, const Modifiers& m) {
  switch (final) {
    case U'A': return Cursor(kUp, m);
    case U'B': return Cursor(kDown, m);
    case U'C': return Cursor(kRight, m);
    case U'D': return Cursor(kLeft, m);
    case U'H': return Cursor(kHome, m);
    case U'F': return Cursor(kEnd, m);
    case U'P': return Function(1, m);
    case U'Q': return Function(2, m);
    case U'R': return Function(3, m);
    case U'S': return Function(4, m);
    default: return std::nullopt;
  }
}

bool IsFinal(char32_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameter(char32_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char32_t c) { return c >= 0x20 && c <= 0x2F; }

// The numbers between the introducer and the final character ("1;5"); none
// when they hold anything else (a private marker, a sub-parameter).
std::optional<std::vector<long>> Parameters(std::u32string_view text) {
  std::vector<long> numbers;
  if (text.empty()) return numbers;
  long n = 0;
  bool digits = false;
  for (const char32_t c : text) {
    if (c >= U'0' && c <= U'9') {
      n = n * 10 + static_cast<long>(c - U'0');
      if (n > 9999) return std::nullopt;
      digits = true;
    } else if (c == U';') {
      numbers.push_back(digits ? n : 1);
      n = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(digits ? n : 1);
  return numbers;
}

// "Esc [ ...": body is what follows the bracket, complete.
KeyEvent Csi(std::u32string_view body) {
  if (body.size() == 2 && body[0] == U'[' && body[1] >= U'A' && body[1] <= U'E')
    return Function(static_cast<int>(body[1] - U'A') + 1, {});  // the Linux console's F1 to F5
  if (body.empty() || !IsFinal(body.back())) return Unknown();
  const char32_t final = body.back();
  const auto parameters = Parameters(body.substr(0, body.size() - 1));
  if (!parameters) return Unknown();
  const std::vector<long>& p = *parameters;
  if (p.size() > 2) return Unknown();
  const auto modifiers = ModifiersOf(p.size() == 2 ? p[1] : 1);
  if (!modifiers) return Unknown();
  if (const auto key = Lettered(final, *modifiers)) {
    // "Esc [ A" or "Esc [ 1 ; m A"; a count before the letter is no key.
    return p.empty() || p[0] == 1 ? *key : Unknown();
  }
  if (p.empty()) {
    switch (final) {
      case U'Z': return Ext(Key::ShiftTab);
      case U'a': return Cursor(kUp, {});  // rxvt's Shift with an arrow
      case U'b': return Cursor(kDown, {});
      case U'c': return Cursor(kRight, {});
      case U'd': return Cursor(kLeft, {});
      default: return Unknown();
    }
  }
  switch (final) {
    case U'~': return Numbered(p[0], *modifiers);
    // rxvt's forms: the modifier in the final character.
    case U'^': return p.size() == 1 ? Numbered(p[0], Modifiers{false, false, true}) : Unknown();
    case U'$': return p.size() == 1 ? Numbered(p[0], Modifiers{true, false, false}) : Unknown();
    case U'@': return p.size() == 1 ? Numbered(p[0], Modifiers{true, false, true}) : Unknown();
    default: return Unknown();
  }
}

// "Esc O ...": body is what follows the O, complete.
KeyEvent Ss3(std::u32string_view body) {
  if (body.empty()) return Unknown();
  const char32_t final = body.back();
  const auto parameters = Parameters(body.substr(0, body.size() - 1));
  if (!parameters || parameters->size() > 2) return Unknown();
  // Some terminals put the modifier alone after the O ("Esc O 5 D").
  const long parameter = body.size() == 1 ? 1 : parameters->back();
  const auto modifiers = ModifiersOf(parameter);
  if (!modifiers) return Unknown();
  if (const auto key = Lettered(final, *modifiers)) return *key;
  if (body.size() != 1) return Unknown();
  // The keypad in application mode sends its keys' characters this way.
  if (final == U'M') return Char(Key::Enter);
  if (final >= U'p' && final <= U'y') return Char(static_cast<std::uint8_t>('0' + (final - U'p')));
  switch (final) {
    case U'j': return Char('*');
    case U'k': return Char('+');
    case U'l': return Char(',');
    case U'm': return Char('-');
    case U'n': return Char('.');
    case U'o': return Char('/');
    case U'X': return Char('=');
    case U'a': return Cursor(kUp, Modifiers{false, false, true});  // rxvt's Ctrl with an arrow
    case U'b': return Cursor(kDown, Modifiers{false, false, true});
    case U'c': return Cursor(kRight, Modifiers{false, false, true});
    case U'd': return Cursor(kLeft, Modifiers{false, false, true});
    default: return Unknown();
  }
}

// Esc and one character: the character with Alt held.
KeyEvent Alt(char32_t c) {
  if (c == U'\r') return Ext(Key::AltEnter);
  if (c == 127 || c == U'\b') return Ext(Key::AltBackspace);
  if (c < 0x80) {
    if (const std::uint8_t code = Key::AltScanCode(static_cast<char>(c)); code != 0) return Ext(code);
  }
  return Unknown();
}

}  // namespace

SequenceState SequenceProgress(std::u32string_view s) {
  if (s.empty()) return SequenceState::kMore;
  if (s.size() > kLongestSequence) return SequenceState::kComplete;
  const char32_t last = s.back();
  if (s[0] == U'[') {
    if (s.size() == 1) return SequenceState::kMore;
    if (s[1] == U'[') {
      // The Linux console's "Esc [ [ A": one letter after the second bracket.
      if (s.size() == 2) return SequenceState::kMore;
      return last >= 0x20 && last < 0x7F ? SequenceState::kComplete : SequenceState::kBroken;
    }
    if (IsFinal(last)) return SequenceState::kComplete;
    if (IsParameter(last) || IsIntermediate(last)) return SequenceState::kMore;
    return SequenceState::kBroken;
  }
  if (s[0] == U'O') {
    if (s.size() == 1) return SequenceState::kMore;
    if ((last >= U'0' && last <= U'9') || last == U';') return SequenceState::kMore;
    return IsFinal(last) ? SequenceState::kComplete : SequenceState::kBroken;
  }
  // A second Esc is a key of its own, as is anything after a single
  // character.
  if (s[0] == 0x1B) return SequenceState::kBroken;
  return SequenceState::kComplete;
}

KeyEvent DecodeEscapeSequence(std::u32string_view s) {
  if (s.empty()) return Char(Key::Escape);
  if (s.size() == 1) return Alt(s[0]);
  if (s[0] == U'[') return Csi(s.substr(1));
  if (s[0] == U'O') return Ss3(s.substr(1));
  return Unknown();
}

KeyEvent MapKeyName(std::string_view name) {
  static const struct {
    std::string_view name;
    const CursorKey* key;
  } kNames[] = {{"kUP", &kUp},   {"kDN", &kDown}, {"kLFT", &kLeft}, {"kRIT", &kRight}, {"kHOM", &kHome},
                {"kEND", &kEnd}, {"kPRV", &kPgUp}, {"kNXT", &kPgDn}, {"kIC", &kIns},    {"kDC", &kDel}};
  for (const auto& n : kNames) {
    if (name.substr(0, n.name.size()) != n.name) continue;
    const std::string_view rest = name.substr(n.name.size());
    // Without a number the name is the key with Shift.
    if (rest.empty()) return Cursor(*n.key, {});
    if (rest.size() != 1 || rest[0] < '2' || rest[0] > '8') return Unknown();
    return Cursor(*n.key, *ModifiersOf(rest[0] - '0'));
  }
  return Unknown();
}

KeyEvent MapFunctionKey(int n) {
  if (n < 1 || n > 63) return Unknown();
  const int group = (n - 1) / 12;
  const int key = (n - 1) % 12 + 1;
  static constexpr std::array<Modifiers, 6> kGroups{Modifiers{},
                                                    Modifiers{true, false, false},
                                                    Modifiers{false, false, true},
                                                    Modifiers{true, false, true},
                                                    Modifiers{false, true, false},
                                                    Modifiers{true, true, false}};
  return Function(key, kGroups[static_cast<std::size_t>(group)]);
}

}  // namespace qv::terminal
