// A program's command line read by its ProgramFrame, as the program reads it,
// with what the frame writes to standard output and standard error captured:
// how a test sees an option taken, a usage error (64) or --help.
#pragma once

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProgramMain.h"

namespace qv::testing {

struct Parsed {
  std::optional<int> end;  // the exit code when the program ends at parsing
  std::string out, err;
};

// Parses `args` (after the program's name).
inline Parsed ParseWith(ProgramFrame& frame, std::vector<std::string> args) {
  args.insert(args.begin(), frame.Info().name);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  Parsed p;
  p.end = frame.Parse(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  p.out = out.str();
  p.err = err.str();
  return p;
}

}  // namespace qv::testing
