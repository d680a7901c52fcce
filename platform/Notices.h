// Notices: one-line messages for standard error while a program runs (a
// warning about the files, what a start finished from an interrupted run).
// While standard error is the terminal the screen is drawn on, a line written
// at once would land in the middle of the drawn screen, so it is held and
// written when the program ends, after the terminal has been given back.
#pragma once

#include <string>

namespace qv {

// Writes "<program>: <line>" on standard error, now or at exit.
void Notice(const std::string& line);

// Writes the held notices now (also done at exit).
void FlushNotices();

}  // namespace qv
