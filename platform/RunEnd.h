// RunEnd: the ways a run can end other than normally, and the exit code each
// one gives. A failed file operation is a DosError (DosError.h), thrown where
// it failed; the others below are thrown by a console or the program frame.
// The frame (ProgramMain.h) catches them all, restores the terminal, prints
// the report and exits with the code of kExitStatuses, which is also the table
// that --help prints and that the README and the manual pages list.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qv {

enum ExitCode : int {
  kExitNormal = 0,
  kExitInputEnded = 1,
  kExitFailure = 1,       // an unforeseen failure (a std::exception no part expected)
  kExitUsage = 64,        // EX_USAGE
  kExitDataError = 65,    // EX_DATAERR
  kExitNoTerminal = 69,   // EX_UNAVAILABLE
  kExitOutputLost = 74,   // EX_IOERR
  kExitBreak = 130,
  kExitOutOfMemory = 203, // reported as a runtime error, as the PC's heap overflow was
};

// One row of the exit status table: the code (or codes) and what it means.
struct ExitStatus {
  std::string_view codes;  // "64", "2, 3, 4, 5, 100, 101", "128+n"
  std::string_view meaning;
  bool consoleOnly = false;  // given only by a program that runs on a console
};
// The table of every program on a console (qvsetup, qvtest).
std::span<const ExitStatus> ExitStatuses();
// The table of one program: the rows above (those of a console only when it
// runs on one), each row of `own` in place of the row of the same codes and
// the rows of codes the table lacks at its end. A program gives its own row
// where it means more by a code than the table says (qvdata's 1 for
// warnings, 5 for an output in the way).
std::vector<ExitStatus> ExitStatusesOf(bool console, std::span<const ExitStatus> own);

// Thrown by a console when its input has ended while a key was awaited
// (headless runs fed from a pipe or file; the fake console of tests).
class InputEnded : public std::runtime_error {
 public:
  InputEnded() : std::runtime_error("input ended before the program finished") {}
};

// Thrown when the user pressed Ctrl+C or Ctrl+Break: the program ends at once,
// as Ctrl+Break ended it on the PC, with nothing written that was not confirmed.
class BreakPressed : public std::runtime_error {
 public:
  BreakPressed() : std::runtime_error("interrupted") {}
};

// Thrown by the terminal console when it cannot drive the terminal it was
// given (TERM unset, unknown, or without cursor addressing).
class TerminalUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when what the program writes to standard output could not be
// written (closed, a full device, a pipe whose reader went away while SIGPIPE
// is ignored): the frame says so on stderr and exits with kExitOutputLost.
class OutputLost : public std::runtime_error {
 public:
  OutputLost() : std::runtime_error("standard output could not be written") {}
};

// Thrown by the terminal console when SIGTERM, SIGHUP or SIGQUIT arrived (or
// the terminal went away): the program ends with 128 + number after the
// terminal is restored. Not a std::exception, so that no handler for ordinary
// failures takes it for one.
struct TerminalSignal {
  int number;
};

}  // namespace qv
