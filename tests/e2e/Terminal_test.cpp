// The consoles and the program frame on real terminals and real pipes, with
// consoledemo: a program that draws PC colours and glyphs and shows each key it
// receives (see tests/e2e/consoledemo/main.cpp for its keys).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kDemo = std::string(QV_BIN_DIR) + "/consoledemo";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The SGR parameters of every escape sequence in a captured row.
std::set<std::string> SgrParameters(const std::string& row) {
  std::set<std::string> found;
  for (std::size_t i = row.find("\x1b["); i != std::string::npos; i = row.find("\x1b[", i + 1)) {
    const std::size_t end = row.find('m', i);
    if (end == std::string::npos) break;
    std::stringstream params(row.substr(i + 2, end - i - 2));
    std::string p;
    while (std::getline(params, p, ';')) found.insert(p);
  }
  return found;
}

// consoledemo in a tmux terminal. stdin is taken from the terminal itself (an
// asynchronous command of sh gets /dev/null otherwise); the demo's pid and the
// terminal settings before and after are recorded in the working directory,
// and a line below the demo's output stands for the shell prompt.
class DemoTerminal {
 public:
  explicit DemoTerminal(int width = 80, int height = 25, const std::string& environment = "")
      : tmux_(Command(environment), dir_.Path(), width, height) {}

  TmuxSession* operator->() { return &tmux_; }
  TmuxSession& tmux() { return tmux_; }

  int Pid() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(dir_ / "demo.pid");
      int pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  std::string SttyBefore() { return ReadText(dir_ / "stty.before"); }
  std::string SttyAfter() { return ReadText(dir_ / "stty.after"); }

  // Waits until row `row` (from 1) reads exactly `text`.
  bool WaitForRow(int row, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      const auto rows = tmux_.Screen();
      if (static_cast<int>(rows.size()) >= row && rows[row - 1] == text) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The bytes the demo has read so far (its keys: it reads no file).
  long BytesRead() {
    std::ifstream in("/proc/" + std::to_string(Pid()) + "/io");
    std::string name;
    long value = -1;
    while (in >> name >> value)
      if (name == "rchar:") return value;
    return -1;
  }
  // Waits until the demo has read `count` bytes in all.
  bool WaitForBytesRead(long count, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (BytesRead() >= count) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The row (from 1) holding `text` first, or 0.
  int RowOf(const std::string& text) {
    const auto rows = tmux_.Screen();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (Contains(rows[i], text)) return static_cast<int>(i) + 1;
    return 0;
  }

 private:
  static std::string Command(const std::string& environment) {
    return "stty -g </dev/tty >stty.before; " + environment + " sh -c 'echo $$ >demo.pid; exec \"$0\"' " +
           Quote(kDemo) + " </dev/tty; rc=$?; stty -g </dev/tty >stty.after; echo PROMPT-BELOW; exit $rc";
  }

  TempDir dir_;
  TmuxSession tmux_;
};

const char* const kTitle = "CONSOLE DEMO  mode 3";
const char* const kGlyphs = "░░░£╔═╗☺←ß";

TEST(TerminalConsole, DrawsPcGlyphsAndColoursInEachVideoMode) {
  DemoTerminal t;
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  EXPECT_EQ(t->Screen()[1], kGlyphs);

  struct Expect {
    int row;
    std::vector<std::string> sgr;
  };
  struct Case {
    const char* key;
    const char* title;
    std::vector<Expect> rows;
  };
  const Case cases[] = {
      // 1Fh bright white on blue, 30h black on cyan, 1Ch light red on blue.
      {nullptr, kTitle, {{1, {"97", "44"}}, {2, {"30", "46"}}, {3, {"91", "44"}}}},
      // Monochrome: 0Fh bright, 70h reverse, 01h underlined.
      {"1", "CONSOLE DEMO  mode 7", {{1, {"97", "40"}}, {2, {"7"}}, {3, {"4"}}}},
      // Greys: 0Fh white on black, 70h black on light grey, F0h blinking.
      {"2", "CONSOLE DEMO  mode 2", {{1, {"97", "40"}}, {2, {"30", "47"}}, {3, {"5"}}}},
  };
  for (const Case& c : cases) {
    if (c.key) t->SendKey(c.key);
    ASSERT_TRUE(t.WaitForRow(1, c.title)) << t->Dump();
    EXPECT_EQ(t->Screen()[1], kGlyphs) << c.title;
    const auto rows = t->ScreenWithAttributes();
    for (const Expect& e : c.rows) {
      const auto sgr = SgrParameters(rows[e.row - 1]);
      for (const std::string& p : e.sgr) EXPECT_TRUE(sgr.count(p)) << c.title << " row " << e.row << " lacks " << p;
    }
  }
}

TEST(TerminalConsole, KeysArriveWithPcCodesOneEach) {
  DemoTerminal t;
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  struct Case {
    const char* key;
    const char* codes;
  };
  const Case cases[] = {
      {"Up", "0 72"},    {"Down", "0 80"},  {"Left", "0 75"},  {"Right", "0 77"}, {"Home", "0 71"},
      {"End", "0 79"},   {"PPage", "0 73"}, {"NPage", "0 81"}, {"IC", "0 82"},    {"DC", "0 83"},
      {"F1", "0 59"},    {"F10", "0 68"},   {"BSpace", "8"},   {"Enter", "13"},   {"Tab", "9"},
      {"Escape", "27"},  {"C-a", "1"},      {"£", "156"},      {"é", "130"},
  };
  int received = 0;
  for (const Case& c : cases) {
    const std::string key = c.key;
    if (key == "£" || key == "é") t->SendText(key);
    else t->SendKey(key);
    ++received;
    // Escape must not wait for a sequence that never comes (curses would wait a
    // whole second by default): a loose bound well below that.
    const auto timeout = key == "Escape" ? 900ms : 10000ms;
    EXPECT_TRUE(t.WaitForRow(7, std::string("Key: ") + c.codes, timeout)) << key << "\n" << t->Dump();
    ASSERT_TRUE(t.WaitForRow(8, "Keys received: " + std::to_string(received) + " polling")) << key << "\n"
                                                                                            << t->Dump();
  }
}

// What terminals send for a key, read whole whatever TERM's entry lists:
// tmux's own TERM (screen) lacks the modified keys that xterm's entry has, so
// there curses hands back the characters one by one. Only CR is Enter; each
// sequence is one key, a known one as the PC's, any other one as Key::Unknown
// (0 255), never as characters typed.
TEST(TerminalConsole, EverySequenceArrivesWholeAsOneKeyInEachTerm) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* codes;
  };
  const Case cases[] = {
      {"Ctrl+Left", "\x1b[1;5D", "0 115"},      {"Ctrl+Right", "\x1b[1;5C", "0 116"},
      {"Ctrl+Home", "\x1b[1;5H", "0 119"},      {"Ctrl+End", "\x1b[1;5F", "0 117"},
      {"Ctrl+PgUp", "\x1b[5;5~", "0 132"},      {"Ctrl+PgDn", "\x1b[6;5~", "0 118"},
      {"Shift+Left", "\x1b[1;2D", "0 75"},      {"Alt+Up", "\x1b[1;3A", "0 152"},
      {"Shift+F1", "\x1b[1;2P", "0 84"},        {"Ctrl+F5", "\x1b[15;5~", "0 98"},
      {"F12", "\x1b[24~", "0 134"},             {"F1 as SS3", "\x1bOP", "0 59"},
      {"Up as SS3", "\x1bOA", "0 72"},          {"Alt+a", "\x1b" "a", "0 30"},
      {"Alt+Z", "\x1bZ", "0 44"},               {"Alt+1", "\x1b" "1", "0 120"},
      {"an unknown CSI", "\x1b[99z", "0 255"},  {"a focus report", "\x1b[I", "0 255"},
      {"Alt+a character the PC lacks", "\x1b~", "0 255"},
      {"Ctrl+J, a line feed", "\n", "10"},      {"Enter, a carriage return", "\r", "13"},
  };
  for (const char* term : {"screen", "xterm-256color"}) {
    SCOPED_TRACE(term);
    DemoTerminal t(80, 25, std::string("TERM=") + term);
    ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
    int received = 0;
    for (const Case& c : cases) {
      t->SendBytes(c.bytes);
      ++received;
      EXPECT_TRUE(t.WaitForRow(7, std::string("Key: ") + c.codes)) << c.what << "\n" << t->Dump();
      // One key for the whole sequence: the count says none of its characters came on its own.
      ASSERT_TRUE(t.WaitForRow(8, "Keys received: " + std::to_string(received) + " polling"))
          << c.what << "\n" << t->Dump();
    }
    // tmux's own keys, in the form it sends them to a terminal of this TERM.
    for (const auto& [key, codes] : {std::pair{"C-Left", "0 115"}, {"M-x", "0 45"}, {"C-j", "10"}}) {
      t->SendKey(key);
      ++received;
      EXPECT_TRUE(t.WaitForRow(7, std::string("Key: ") + codes)) << key << "\n" << t->Dump();
      ASSERT_TRUE(t.WaitForRow(8, "Keys received: " + std::to_string(received) + " polling")) << key;
    }
  }
}

TEST(TerminalConsole, ASmallTerminalShowsANoticeUntilItIsEnlarged) {
  DemoTerminal t(70, 20);
  ASSERT_TRUE(t->WaitForText("Please enlarge this terminal to 80x25")) << t->Dump();
  EXPECT_EQ(t.RowOf("CONSOLE DEMO"), 0) << t->Dump();

  t->Resize(80, 25);
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  EXPECT_EQ(t->Screen()[1], kGlyphs);
  EXPECT_EQ(t.RowOf("Please enlarge"), 0) << t->Dump();

  t->SendKey("Up");
  EXPECT_TRUE(t.WaitForRow(7, "Key: 0 72")) << t->Dump();

  t->Resize(60, 25);
  ASSERT_TRUE(t->WaitForText("Please enlarge this terminal to 80x25")) << t->Dump();
  // Keys typed while the notice hides the screen are typed blind: dropped.
  const long before = t.BytesRead();
  t->SendKey("Down");
  t->SendText("x");
  ASSERT_TRUE(t.WaitForBytesRead(before + 4)) << t->Dump();  // ESC O B, then x
  t->Resize(100, 30);
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  EXPECT_EQ(t.RowOf("Please enlarge"), 0) << t->Dump();
  EXPECT_EQ(t->Screen()[6], "Key: 0 72") << t->Dump();
  EXPECT_EQ(t->Screen()[7], "Keys received: 1 polling") << t->Dump();
  // and the keys typed after it count again.
  t->SendKey("Down");
  EXPECT_TRUE(t.WaitForRow(7, "Key: 0 80")) << t->Dump();
}

TEST(TerminalConsole, EveryWayOutRestoresTheTerminalAndLeavesTheLastScreenAboveThePrompt) {
  struct Case {
    const char* what;
    const char* key;  // or a signal
    int signal;
    int exitCode;
    const char* keyRow;  // row 7 of the last screen
    const char* report;  // on stderr, below the screen
  };
  const Case cases[] = {
      {"normal end", "q", 0, 0, "Key: 113", nullptr},
      {"Ctrl+C", "C-c", 0, 130, "Key: 97", nullptr},
      {"runtime error", "e", 0, 2, "Key: 101", "Runtime error 2: DEMO.DAT: file not found"},
      {"out of memory", "m", 0, 203, "Key: 109", "Runtime error 203: out of memory"},
      {"SIGINT", nullptr, SIGINT, 130, "Key: 97", nullptr},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, "Key: 97", nullptr},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP, "Key: 97", nullptr},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT, "Key: 97", nullptr},
  };
  for (const Case& c : cases) {
    DemoTerminal t;
    ASSERT_TRUE(t.WaitForRow(1, kTitle)) << c.what << "\n" << t->Dump();
    t->SendKey("a");
    ASSERT_TRUE(t.WaitForRow(7, "Key: 97")) << c.what << "\n" << t->Dump();
    if (c.key) {
      t->SendKey(c.key);
    } else {
      const int pid = t.Pid();
      ASSERT_GT(pid, 0) << c.what;
      ASSERT_EQ(::kill(pid, c.signal), 0) << c.what;
    }
    EXPECT_EQ(t->WaitForExit(), c.exitCode) << c.what << "\n" << t->Dump();
    ASSERT_TRUE(t->WaitForText("PROMPT-BELOW")) << c.what << "\n" << t->Dump();

    EXPECT_FALSE(t.SttyBefore().empty()) << c.what;
    EXPECT_EQ(t.SttyAfter(), t.SttyBefore()) << c.what;

    const auto rows = t->Screen();
    EXPECT_EQ(rows[0], kTitle) << c.what << "\n" << t->Dump();
    EXPECT_EQ(rows[1], kGlyphs) << c.what;
    EXPECT_EQ(rows[6], c.keyRow) << c.what;
    const int lastScreenRow = c.exitCode == 0 ? t.RowOf("DEMO FINISHED") : t.RowOf("Keys received");
    ASSERT_GT(lastScreenRow, 0) << c.what << "\n" << t->Dump();
    int below = lastScreenRow;
    if (c.report) {
      const int reportRow = t.RowOf(c.report);
      EXPECT_GT(reportRow, lastScreenRow) << c.what << "\n" << t->Dump();
      below = reportRow;
    }
    EXPECT_GT(t.RowOf("PROMPT-BELOW"), below) << c.what << "\n" << t->Dump();
  }
}

long CpuTicks(int pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::stringstream fields(stat.substr(close + 2));
  std::string f;
  long utime = -1, stime = -1;
  // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
  for (int field = 3; fields >> f; ++field) {
    if (field == 14) utime = std::stol(f);
    if (field == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// CPU used over about a second, as a share of that second.
double IdleShare(int pid) {
  const long before = CpuTicks(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const long after = CpuTicks(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0) return 1.0;
  return static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}

TEST(TerminalConsole, WaitingForAKeyUsesNoMeasurableCpu) {
  DemoTerminal t;
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  const int pid = t.Pid();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(IdleShare(pid), 0.05) << "polling with KeyPressed";
  t->SendKey("b");
  t->SendKey("z");
  ASSERT_TRUE(t.WaitForRow(8, "Keys received: 2 blocking")) << t->Dump();
  EXPECT_LT(IdleShare(pid), 0.05) << "blocked in ReadKey";
}

TEST(TerminalConsole, ProgressShowsTheScreenDuringLongWork) {
  DemoTerminal t;
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  t->SendKey("l");
  std::set<std::string> counters;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    const auto rows = t->Screen();
    if (rows.size() >= 11 && rows[10] == "Work done") break;
    if (rows.size() >= 10 && Contains(rows[9], "Counter: ")) counters.insert(rows[9]);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(t.WaitForRow(11, "Work done")) << t->Dump();
  EXPECT_TRUE(t.WaitForRow(10, "Counter: 150")) << t->Dump();
  counters.erase("Counter: 150");
  // The counter was seen moving, not only at its end.
  EXPECT_GE(counters.size(), 2u);
}

TEST(TerminalConsole, WorksInALocaleThatIsNotUtf8) {
  DemoTerminal t(80, 25, "env LANG=C LC_ALL=C");
  ASSERT_TRUE(t.WaitForRow(1, kTitle)) << t->Dump();
  // The shades are drawn in the terminal's alternate character set (SO ... SI).
  EXPECT_TRUE(Contains(t->ScreenWithAttributes()[1], "\x0e" "aaa")) << t->ScreenWithAttributes()[1];
  t->SendKey("Up");
  EXPECT_TRUE(t.WaitForRow(7, "Key: 0 72")) << t->Dump();
  t->SendKey("q");
  EXPECT_EQ(t->WaitForExit(), 0);
  ASSERT_TRUE(t->WaitForText("PROMPT-BELOW")) << t->Dump();
  // The last screen, printed after the end, is in plain ASCII.
  EXPECT_EQ(t->Screen()[1], "###L+=+@<B") << t->Dump();
  EXPECT_EQ(t.SttyAfter(), t.SttyBefore());
}

// Headless: stdin and stdout are files.

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

TEST(HeadlessConsole, RunsFromAPipeAndPrintsTheFinalScreenOnceOnEveryEnd) {
  struct Case {
    const char* what;
    std::string input;
    int exitCode;
    std::string keyRow;  // row 7 of the final screen
    std::string err;
  };
  const Case cases[] = {
      {"normal end", std::string("a\0Hq", 4), 0, "Key: 113", ""},
      {"end of input", "a\r\n", 1, "Key: 13", "input ended before the program finished\n"},
      {"runtime error", "e", 2, "Key: 101", "Runtime error 2: DEMO.DAT: file not found\n"},
      {"another failure", "x", 1, "Key: 120", "consoledemo: demo failure\n"},
      {"Ctrl+C", "a\x03q", 130, "Key: 97", ""},
      {"a typed pound sign", "\xC2\xA3", 1, "Key: 156", "input ended before the program finished\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProcessResult r = RunHeadless(Quote(kDemo), dir.Path(), c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 25u) << c.what << "\n" << r.out;
    EXPECT_EQ(lines[0], kTitle) << c.what;
    EXPECT_EQ(lines[1], kGlyphs) << c.what;
    EXPECT_EQ(lines[6], c.keyRow) << c.what;
    EXPECT_EQ(lines[19], c.exitCode == 0 ? "DEMO FINISHED" : "") << c.what;
    for (const auto& line : lines) EXPECT_TRUE(line.empty() || line.back() != ' ') << c.what << ": " << line;
  }
}

TEST(ProgramFrame, AnswersHelpVersionAndWrongArguments) {
  struct Case {
    std::string args;
    int exitCode;
    std::vector<std::string> out, err;
  };
  const std::string version = "consoledemo (Quorvel companion tools) ";
  const Case cases[] = {
      {"--help", 0, {"Usage: consoledemo [OPTION]", "Show the console's screen and keys.", "--help", "--version",
                     "Exit status:", "130", "143 SIGTERM"}, {}},
      {"--version", 0, {version}, {}},
      {"--help --bogus", 0, {"Usage: consoledemo"}, {}},
      {"--bogus", 64, {}, {"consoledemo: unrecognized option '--bogus'", "Usage: consoledemo",
                           "Try 'consoledemo --help'"}},
      {"extra", 64, {}, {"consoledemo: extra operand 'extra'", "Usage: consoledemo"}},
      // --help and --version answer wherever they stand, whatever else is there.
      {"--bogus --help", 0, {"Usage: consoledemo"}, {}},
      {"-h", 64, {}, {"unrecognized option '-h'"}},
      {"-C", 64, {}, {"--directory: 1 required DIR missing", "Usage: consoledemo"}},
      {"-C /nonexistent/dir", 3, {}, {"Runtime error 3: /nonexistent/dir: path not found"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Keys on stdin must not be read: with an argument the program does not run.
    const ProcessResult r = RunHeadless(Quote(kDemo) + " " + c.args, dir.Path(), "q");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    for (const auto& s : c.out) EXPECT_TRUE(Contains(r.out, s)) << c.args << " lacks " << s << "\n" << r.out;
    for (const auto& s : c.err) EXPECT_TRUE(Contains(r.err, s)) << c.args << " lacks " << s << "\n" << r.err;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << c.args;
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.args;
    }
    EXPECT_FALSE(Contains(r.out, kTitle)) << c.args;
  }
  const ProcessResult v = RunHeadless(Quote(kDemo) + " --version", TempDir().Path(), "");
  EXPECT_EQ(Lines(v.out).size(), 1u) << v.out;
#ifdef QV_PROJECT_VERSION
  EXPECT_EQ(v.out, version + QV_PROJECT_VERSION + "\n");
#endif
}

}  // namespace
}  // namespace qv::e2e
