// The program frame that every program of the package starts from. It owns the
// command line (CLI11): --help, --version and -C/--directory are there for
// every program, and a program adds its own options or subcommands to
// Options() before Parse(). It then runs the program's body, on a console
// (the terminal when stdin and stdout are terminals, headless otherwise) or
// without one, and turns each way the run can end (RunEnd.h, DosError.h) into
// its exit code and one report on stderr, after the terminal is restored:
//   normal end                      0
//   DosError N                      N, after "Runtime error N: <file>: <reason>"
//   input ended (headless)          1, after "input ended before the program finished"
//   usage error                     64, with the usage on stderr
//   terminal cannot be driven       69
//   headless output not written     74
//   standard output not written     74 (OutputLost), after "<program>: standard
//                                   output could not be written"
//   Ctrl+C / Ctrl+Break / SIGINT    130
//   out of memory                   203, after "Runtime error 203: out of memory"
//   SIGTERM, SIGHUP, SIGQUIT        128 + the signal's number
//   a signal a SignalWatch noted    the end by that signal (SignalArrived),
//                                   once the body has cleaned up
// --help prints the same table (RunEnd.cpp), with the program's own rows.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/DosError.h"
#include "platform/RunEnd.h"

namespace qv {

// The words of `text` filled into lines of at most `width` columns, each line
// ended by a line feed: the way --help fills its descriptions.
std::string FillWords(std::string_view text, std::size_t width);

struct ProgramInfo {
  std::string name;     // "qvsetup"
  std::string summary;  // one line: what the program does
  std::string details;  // the rest of --help: files, keys
  bool console = true;  // runs on a console (terminal or headless)
  // What the program means by a code beyond the common table (ExitStatusesOf).
  std::vector<ExitStatus> exitStatuses = {};
};

class ProgramFrame {
 public:
  explicit ProgramFrame(ProgramInfo info);
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  const ProgramInfo& Info() const { return info_; }

  // The command line, for the program's own options and subcommands.
  CLI::App& Options() { return app_; }

  // A further line under a runtime error report (for example where a missing
  // file can be copied from); an empty text adds nothing.
  void SetErrorHint(std::function<std::string(const DosError&)> hint) { hint_ = std::move(hint); }

  // Reads the command line and changes to the directories of -C, in order.
  // Returns the exit code when the program ends here (--help, --version, a
  // usage error, a directory that cannot be entered), nothing when the
  // program is to run.
  std::optional<int> Parse(int argc, char** argv);

  // Runs `body` on the console; the way it ends is the exit code.
  int RunOnConsole(const std::function<void(Console&)>& body);
  // Runs `body` of a program without a console; its result is the exit code
  // of a normal end, and every other end is reported as on a console.
  int Run(const std::function<int()>& body);

  // Standard output was closed when the program started (it is then open on
  // /dev/null, so that no file opened later takes its place).
  bool OutputClosed() const { return outputClosed_; }

  // The usage error of the program's own checks (a bad combination of
  // options): the message and the usage on stderr; returns kExitUsage.
  int UsageError(const std::string& message) const;

 private:
  // Calls `body`, catching every end; `finish` restores the console first.
  int Guarded(const std::function<int()>& body, const std::function<void()>& finish);
  std::string Usage() const;

  ProgramInfo info_;
  CLI::App app_;
  std::vector<std::string> directories_;
  std::function<std::string(const DosError&)> hint_;
  bool outputClosed_ = false;  // standard output was closed at the start
};

// The frame of a program with no options of its own: parses, then runs `body`
// on the console.
int RunProgram(int argc, char** argv, const ProgramInfo& info,
               const std::function<void(Console&)>& body);

}  // namespace qv
