// EscapeSequences: what a terminal sends after Esc, read whole and turned into
// the PC's key. Terminals send a key the PC gave a scan code for as a
// sequence (CSI "Esc [ 1 ; 5 D" for Ctrl+Left, SS3 "Esc O P" for F1, Esc and
// a letter for Alt with it); curses knows only the ones its terminfo entry
// lists, and gives the others back a character at a time, which would be
// typed into a field. So the terminal console reads every sequence that
// begins with Esc to its end here: a known one becomes its PC key (with its
// Ctrl, Shift and Alt forms), any other one a single Key::Unknown, never the
// characters it was made of. No terminal is needed: the tests feed the text.
#pragma once

#include <string>
#include <string_view>

#include "platform/TerminalConsole.h"

namespace qv::terminal {

// How far the characters after Esc have come.
enum class SequenceState {
  kMore,      // another character belongs to it (when one comes in time)
  kComplete,  // it ends with the last character
  kBroken,    // the last character cannot be part of it: it is a key of its own
};
SequenceState SequenceProgress(std::u32string_view afterEscape);

// The key of the characters after Esc: complete, or all that came in time
// (nothing after Esc is Esc itself). A sequence of no PC key is
// Key::Unknown, as an extended key.
KeyEvent DecodeEscapeSequence(std::u32string_view afterEscape);

// The key of one of curses' names for a key with modifiers ("kLFT5" Ctrl+Left,
// "kDC3" Alt+Del, the shifted "kLFT"...), as terminfo's extended entries name
// them; Key::Unknown for any other name.
KeyEvent MapKeyName(std::string_view name);

// The PC key of Fn as curses numbers them for xterm-like terminals: 1-12
// plain, 13-24 with Shift, 25-36 Ctrl, 37-48 Ctrl+Shift, 49-60 Alt, 61-63
// Alt+Shift; Key::Unknown beyond.
KeyEvent MapFunctionKey(int n);

}  // namespace qv::terminal
