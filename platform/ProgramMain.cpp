#include "platform/ProgramMain.h"

#include <unistd.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DosError.h"
#include "platform/HeadlessConsole.h"
#include "platform/TerminalConsole.h"

#ifndef QV_VERSION
#error "QV_VERSION must be defined by the build (the project's version)"
#endif

namespace qv {

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
constexpr int kInterrupted = 130;

std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

void PrintHelp(const ProgramInfo& info) {
  std::cout << "Usage: " << info.name << " [OPTION]\n"
            << Sentence(info.summary) << "\n\n";
  if (!info.details.empty()) {
    std::cout << info.details;
    if (info.details.back() != '\n') std::cout << '\n';
    std::cout << '\n';
  }
  std::cout
      << "When standard input and standard output are both terminals, the program\n"
         "draws the 80x25 PC screen in the terminal. Otherwise it runs headless: the\n"
         "keys are the bytes of standard input (UTF-8; LF is Enter; a 0 byte and the\n"
         "byte after it are an extended key, \\0H is Up), and the final screen is\n"
         "printed to standard output when the program ends.\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Exit status:\n"
         "  0      normal end\n"
         "  1      headless input ended before the program finished\n"
         "  2      unknown argument\n"
         "  N      runtime error N: a file operation failed (2 file not found, 3 path\n"
         "         not found, 4 too many open files, 5 access denied, 100 disk read\n"
         "         error, 101 disk write error)\n"
         "  130    ended by Ctrl+C or Ctrl+Break\n"
         "  128+n  ended by signal n (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM)\n";
}

int UsageError(const ProgramInfo& info, std::string_view argument) {
  if (!argument.empty() && argument[0] == '-')
    std::cerr << info.name << ": unrecognized option '" << argument << "'\n";
  else
    std::cerr << info.name << ": extra operand '" << argument << "'\n";
  std::cerr << "Usage: " << info.name << " [--help | --version]\n"
            << "Try '" << info.name << " --help' for more information.\n";
  return kUsageError;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::unique_ptr<Console> MakeConsole() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<HeadlessConsole>();
}

// Finish() puts the terminal back (or prints the headless screen) before
// anything is written to stderr, so the report is the last thing shown.
void Finish(Console& console) {
  try {
    console.Finish();
  } catch (...) {
    // The program is ending anyway; its own reason is what gets reported.
  }
  std::cout.flush();
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramInfo& info,
               const std::function<void(Console&)>& body) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      PrintHelp(info);
      return 0;
    }
    if (arg == "--version") {
      std::cout << info.name << " (Quorvel companion tools) " << QV_VERSION << '\n';
      return 0;
    }
    return UsageError(info, arg);
  }

  std::unique_ptr<Console> console;
  try {
    console = MakeConsole();
  } catch (const std::exception& e) {
    std::cerr << info.name << ": " << OneLine(e.what()) << '\n';
    return kFailure;
  }

  try {
    body(*console);
  } catch (const DosError& e) {
    Finish(*console);
    std::cerr << e.Report() << '\n';
    // An error number that no exit code can carry must still not look like success.
    return e.Code() > 0 && e.Code() < 256 ? e.Code() : kFailure;
  } catch (const InputEnded& e) {
    Finish(*console);
    std::cerr << e.what() << '\n';
    return kFailure;
  } catch (const BreakPressed&) {
    Finish(*console);
    return kInterrupted;
  } catch (const TerminalSignal& s) {
    Finish(*console);
    return 128 + s.number;
  } catch (const std::exception& e) {
    Finish(*console);
    std::cerr << info.name << ": " << OneLine(e.what()) << '\n';
    return kFailure;
  } catch (...) {
    Finish(*console);
    std::cerr << info.name << ": unexpected failure\n";
    return kFailure;
  }
  Finish(*console);
  return 0;
}

}  // namespace qv
