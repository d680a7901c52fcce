// RunProgram: the common frame of both programs. It answers --help and
// --version (any other argument prints the usage on stderr and exits with 2),
// picks the console backend (the terminal when stdin and stdout are terminals,
// headless otherwise), runs the program's body, and turns the ways a run can
// end into exit codes:
//   normal end                      0
//   DosError N                      N, after "Runtime error N: <file>: <reason>" on stderr
//   input ended (headless)          1, after "input ended before the program finished"
//   Ctrl+C / Ctrl+Break / SIGINT    130
// The terminal is restored before anything is printed, on every path and on
// SIGTERM, SIGHUP and SIGQUIT.
#pragma once

#include <functional>
#include <string>

#include "platform/Console.h"

namespace qv {

struct ProgramInfo {
  std::string name;     // "qvsetup"
  std::string summary;  // one line: what the program does
  std::string details;  // the rest of --help: files, keys, exit codes
};

int RunProgram(int argc, char** argv, const ProgramInfo& info,
               const std::function<void(Console&)>& body);

}  // namespace qv
