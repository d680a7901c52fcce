#include "platform/ProgramMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/HeadlessConsole.h"
#include "platform/PosixFileSystem.h"
#include "platform/RunEnd.h"
#include "platform/SignalDeferral.h"
#include "platform/TerminalConsole.h"
#include "platform/Version.h"

namespace qv {

namespace {

std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Words of `text` filled into lines of at most `width` columns, each after `indent`.
std::string Fill(std::string_view text, std::size_t width, const std::string& indent) {
  std::istringstream words{std::string(text)};
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += indent + line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + '\n';
  return out;
}

std::string ExitStatusText(const ProgramInfo& info) {
  std::string out = "Exit status:\n";
  for (const ExitStatus& s : ExitStatusesOf(info.console, info.exitStatuses)) {
    std::string codes(s.codes);
    if (codes.size() < 7) codes.resize(7, ' ');
    const std::string meaning = Fill(s.meaning, 70, std::string(9, ' '));
    if (codes.size() == 7) {
      out += "  " + codes + meaning.substr(9);
    } else {
      out += "  " + codes + '\n' + meaning;
    }
  }
  return out;
}

const char* const kConsoleText =
    "When standard input and standard output are both terminals, the program\n"
    "draws the 80x25 PC screen in the terminal, which must be able to place the\n"
    "cursor (TERM). Otherwise it runs headless: the keys are the bytes of\n"
    "standard input (UTF-8; LF or CR LF is Enter; a 0 byte and the byte after\n"
    "it are an extended key, \\0H is Up), and the final screen is printed to\n"
    "standard output when the program ends.\n";

// --help: the program's own texts around CLI11's list of options.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(const ProgramInfo& info) : info_(info) {}
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (app->get_parent() != nullptr) return CLI::Formatter::make_help(app, std::move(name), mode);
    std::string out = "Usage: " + info_.name + " [OPTION]..." +
                      (app->get_subcommands({}).empty() ? "" : " COMMAND [ARG]...") + "\n" +
                      Sentence(info_.summary) + "\n\n";
    if (!info_.details.empty()) {
      out += info_.details;
      if (info_.details.back() != '\n') out += '\n';
      // The list of options begins with a blank line of its own.
      if (info_.console) out += '\n';
    }
    if (info_.console) out += kConsoleText;
    out += make_groups(app, mode);
    out += make_subcommands(app, mode);
    out += '\n' + ExitStatusText(info_);
    return out;
  }

  // Descriptions are filled into the columns beside the options' names, as
  // wide as the rest of the help (CLI11 indents each line after the first).
  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string filled = Fill(opt->get_description(), kHelpWidth - get_column_width(), "");
    if (!filled.empty()) filled.pop_back();  // the line end is the caller's
    return filled;
  }

  // The value an option takes, as CLI11 shows it, without its lists of the
  // options it excludes or needs: the descriptions say which go together.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    std::string out;
    if (opt->get_type_size() == 0) return out;
    if (!opt->get_type_name().empty()) out += " " + get_label(opt->get_type_name());
    if (!opt->get_default_str().empty()) out += "=" + opt->get_default_str();
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) {
      out += " ...";
    } else if (opt->get_expected_min() > 1) {
      out += " x " + std::to_string(opt->get_expected());
    }
    if (opt->get_required()) out += " " + get_label("REQUIRED");
    return out;
  }

 private:
  static constexpr std::size_t kHelpWidth = 79;
  const ProgramInfo& info_;
};

struct VersionRequested {};

// A closed standard descriptor would be taken by the next file opened, and
// what is printed to it would land in that file: each closed one is opened on
// /dev/null instead. Returns true when standard output was closed.
bool OpenClosedStandardDescriptors() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
    if (fd == 1) outputClosed = true;
  }
  return outputClosed;
}

std::unique_ptr<Console> MakeConsole() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<HeadlessConsole>();
}

}  // namespace

std::string FillWords(std::string_view text, std::size_t width) { return Fill(text, width, ""); }

ProgramFrame::ProgramFrame(ProgramInfo info) : info_(std::move(info)), app_(info_.summary, info_.name) {
  app_.formatter(std::make_shared<HelpFormatter>(info_));
  app_.set_help_flag("--help", "display this help and exit");
  app_.add_flag_callback("--version", [] { throw VersionRequested{}; },
                         "output version information and exit");
  app_.add_option("-C,--directory", directories_,
                  "run in DIR, as if started there")
      ->type_name("DIR")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  // Unknown arguments are collected and reported by Parse(), in the words of
  // the usual Unix tools.
  app_.allow_extras();
}

std::string ProgramFrame::Usage() const {
  return "Usage: " + info_.name + " [OPTION]..." +
         (app_.get_subcommands({}).empty() ? "" : " COMMAND [ARG]...") + "\nTry '" + info_.name +
         " --help' for more information.\n";
}

int ProgramFrame::UsageError(const std::string& message) const {
  std::cerr << info_.name << ": " << message << '\n' << Usage();
  return kExitUsage;
}

std::optional<int> ProgramFrame::Parse(int argc, char** argv) {
  outputClosed_ = OpenClosedStandardDescriptors();
  const auto written = [this] { return std::cout && !outputClosed_ ? kExitNormal : kExitOutputLost; };
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app_.help() << std::flush;
    return written();
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app_.help("", CLI::AppFormatMode::All) << std::flush;
    return written();
  } catch (const VersionRequested&) {
    std::cout << info_.name << " (Quorvel companion tools) " << PackageVersion() << std::endl;
    return written();
  } catch (const CLI::ParseError& e) {
    return UsageError(OneLine(e.what()));
  }
  const std::vector<std::string> extra = app_.remaining(true);
  if (!extra.empty()) {
    const std::string& first = extra.front();
    return UsageError(first.size() > 1 && first[0] == '-' ? "unrecognized option '" + first + "'"
                                                          : "extra operand '" + first + "'");
  }
  for (const std::string& dir : directories_) {
    if (::chdir(dir.c_str()) != 0) {
      const int err = errno;
      // A directory that is not there is a path not found, not a file.
      const DosError e(err == ENOENT ? kPathNotFound : DosCodeForErrno(err), dir);
      std::cerr << e.Report() << '\n';
      return e.Code();
    }
  }
  return std::nullopt;
}

int ProgramFrame::Guarded(const std::function<int()>& body, const std::function<void()>& finish) {
  auto end = [&] {
    try {
      finish();
    } catch (...) {
      // The program is ending anyway; its own reason is what gets reported.
    }
  };
  try {
    const int code = body();
    end();
    return code;
  } catch (const DosError& e) {
    end();
    std::cerr << e.Report() << '\n';
    if (hint_) {
      if (const std::string hint = hint_(e); !hint.empty()) std::cerr << hint << '\n';
    }
    // An error number that no exit code can carry must still not look like success.
    return e.Code() > 0 && e.Code() < 256 ? e.Code() : kExitFailure;
  } catch (const InputEnded& e) {
    end();
    std::cerr << e.what() << '\n';
    return kExitInputEnded;
  } catch (const BreakPressed&) {
    end();
    return kExitBreak;
  } catch (const TerminalSignal& s) {
    end();
    return 128 + s.number;
  } catch (const SignalArrived& s) {
    // The body removed its temporary files on the way out; the shell sees the
    // run ended by the signal, as it would have been without the watch.
    end();
    EndBySignal(s.number);
  } catch (const OutputLost& e) {
    end();
    std::cerr << info_.name << ": " << e.what() << '\n';
    return kExitOutputLost;
  } catch (const std::bad_alloc&) {
    end();
    std::cerr << "Runtime error " << kExitOutOfMemory << ": out of memory\n";
    return kExitOutOfMemory;
  } catch (const std::exception& e) {
    end();
    std::cerr << info_.name << ": " << OneLine(e.what()) << '\n';
    return kExitFailure;
  } catch (...) {
    end();
    std::cerr << info_.name << ": unexpected failure\n";
    return kExitFailure;
  }
}

int ProgramFrame::RunOnConsole(const std::function<void(Console&)>& body) {
  std::unique_ptr<Console> console;
  try {
    console = MakeConsole();
  } catch (const TerminalUnusable& e) {
    std::cerr << info_.name << ": " << OneLine(e.what()) << "\n"
              << info_.name << ": run it in a terminal that can place the cursor, or with standard input\n"
              << info_.name << ": redirected (" << info_.name << " <keys.txt) to run it headless\n";
    return kExitNoTerminal;
  } catch (const std::bad_alloc&) {
    std::cerr << "Runtime error " << kExitOutOfMemory << ": out of memory\n";
    return kExitOutOfMemory;
  } catch (const std::exception& e) {
    std::cerr << info_.name << ": " << OneLine(e.what()) << '\n';
    return kExitFailure;
  }
  const bool headless = dynamic_cast<HeadlessConsole*>(console.get()) != nullptr;
  const int code = Guarded(
      [&] {
        body(*console);
        return static_cast<int>(kExitNormal);
      },
      [&] {
        console->Finish();
        std::cout.flush();
      });
  // The final screen is what a script reads: losing it is a failure of its own.
  if (headless && (outputClosed_ || !std::cout)) {
    std::cerr << info_.name << ": the final screen could not be written to standard output\n";
    if (code == kExitNormal) return kExitOutputLost;
  }
  return code;
}

int ProgramFrame::Run(const std::function<int()>& body) {
  return Guarded(body, [] { std::cout.flush(); });
}

int RunProgram(int argc, char** argv, const ProgramInfo& info,
               const std::function<void(Console&)>& body) {
  ProgramFrame frame(info);
  if (const auto end = frame.Parse(argc, argv)) return *end;
  return frame.RunOnConsole(body);
}

}  // namespace qv
