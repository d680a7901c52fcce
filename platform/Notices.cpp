// Notices: one-line messages for standard error while a program runs.
#include "platform/Notices.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv {

namespace {

std::vector<std::string>& Held() {
  static std::vector<std::string> held;
  return held;
}

// The text is passed as an argument, so a percent sign in it prints as it stands.
void WriteLine(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

}  // namespace

void FlushNotices() {
  for (const std::string& line : Held()) WriteLine(line);
  // Emptied so that a later flush does not repeat these lines.
  Held().clear();
  std::fflush(stderr);
}

void Notice(const std::string& line) {
  // isatty also gives 0 on an error, so only a confirmed terminal holds lines back.
  if (::isatty(STDERR_FILENO) == 0) {
    WriteLine(line);
    return;
  }
  static bool atExit = false;
  if (!atExit) {
    std::atexit(FlushNotices);
    atExit = true;
  }
  Held().push_back(line);
}

}  // namespace qv
