/*
 * Drives real programs for end-to-end tests by building shell command lines. RunHeadless passes
 * input and output through files in a TempDir, while TmuxSession keeps a program on a terminal
 * under one tmux server, reached by the socket name qv-e2e. Nothing is pushed back from a session:
 * its shell leaves the pid and exit code in two files under /tmp, and the Wait methods and
 * ProgramPid poll those files or the screen until a result or a time limit comes.
 */
#include "tests/e2e/Tmux_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qv::e2e {

namespace {

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Calls can be nested, one layer for
// each shell that will parse the text.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The exit status is dropped, and a failed popen looks the same as a command that printed nothing.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// A blank row becomes an empty string but is still pushed, so that the index stays the screen row
// less one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

// Tells apart the sessions of one process; the pid in the name tells apart processes sharing the
// server.
std::atomic<int> counter{0};

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/qv-e2e-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

ProcessResult RunHeadless(const std::string& command, const std::string& directory,
                          const std::string& input) {
  TempDir scratch;
  WriteFileBytes(scratch / "in", std::vector<unsigned char>(input.begin(), input.end()));
  // The command goes in unquoted so that it can carry arguments. If cd fails it never runs, and
  // the result is the shell's non-zero code with both outputs empty.
  std::string cmd = "cd " + Quote(directory) + " && " + command + " <" + Quote(scratch / "in") +
                    " >" + Quote(scratch / "out") + " 2>" + Quote(scratch / "err");
  int rc = std::system(cmd.c_str());
  ProcessResult r;
  // system returns a wait status, not an exit code; -1 stands for a shell that did not exit
  // normally.
  r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  auto o = ReadFileBytes(scratch / "out");
  auto e = ReadFileBytes(scratch / "err");
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& directory, int width,
                         int height) {
  name_ = "qv" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  rcFile_ = "/tmp/" + name_ + ".rc";
  pidFile_ = "/tmp/" + name_ + ".pid";
  // Pids are reused, and a file left under the same name would be read as this program's result.
  std::remove(rcFile_.c_str());
  std::remove(pidFile_.c_str());
  // The shell records the program's pid and exit code; the pane stays after the
  // program ends, so its last screen can still be read.
  const std::string script = "cd " + Quote(directory) + "; " + "(" + command + ") </dev/tty & echo $! >" +
                             pidFile_ + "; wait $!; echo $? >" + rcFile_ + "; sleep 3600";
  // Every test shares one tmux server, which exits when its last session is
  // killed; a session asked for in that moment is refused ("server exited
  // unexpectedly") and would leave the test waiting for a screen that never
  // comes. So the session is asked for until it is there.
  for (int attempt = 0; attempt < 100 && !Exists(); ++attempt) {
    // Quoted twice because two shells parse it: popen's, then the one tmux starts. The script
    // names /dev/tty because sh would otherwise give a background job an empty stdin.
    Tmux("-f /dev/null new-session -d -s " + name_ + " -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " " + Quote("env TERM=xterm-256color LANG=C.UTF-8 sh -c " + Quote(script)));
  }
  Tmux("set-option -t " + name_ + " status off");
  Resize(width, height);
}

TmuxSession::~TmuxSession() {
  Tmux("kill-session -t " + name_);
  std::remove(rcFile_.c_str());
  std::remove(pidFile_.c_str());
}

bool TmuxSession::Exists() {
  // Uses system rather than Tmux because the answer is the exit status, which Capture discards.
  return std::system(("tmux -L qv-e2e has-session -t " + name_ + " 2>/dev/null").c_str()) == 0;
}

std::string TmuxSession::Tmux(const std::string& args) {
  return Capture("tmux -L qv-e2e " + args + " 2>/dev/null");
}

void TmuxSession::SendKey(const std::string& key) { Tmux("send-keys -t " + name_ + " " + key); }
// Text is gathered up to each carriage return: "ab\rc" is sent as the text ab, the key Enter, then
// the text c.
void TmuxSession::SendScript(const std::string& keys) {
  std::string text;
  for (char c : keys) {
    if (c != '\r') {
      text += c;
      continue;
    }
    if (!text.empty()) SendText(text);
    text.clear();
    SendKey("Enter");
  }
  if (!text.empty()) SendText(text);
}

void TmuxSession::SendBytes(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) {
    // Room for a space, two hex digits and the terminating null. Without the unsigned cast, a
    // negative char such as 0xE1 would print as ffffffe1 and be cut to ff.
    char two[4];
    std::snprintf(two, sizeof two, " %02x", static_cast<unsigned char>(c));
    hex += two;
  }
  Tmux("send-keys -t " + name_ + " -H" + hex);
}

void TmuxSession::SendText(const std::string& text) {
  // With -l, a text such as "Enter" is typed as letters instead of being taken as a key name.
  Tmux("send-keys -t " + name_ + " -l " + Quote(text));
}
void TmuxSession::Resize(int width, int height) {
  Tmux("resize-window -t " + name_ + " -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::vector<std::string> TmuxSession::Screen() { return Lines(Tmux("capture-pane -p -t " + name_)); }
std::vector<std::string> TmuxSession::ScreenWithAttributes() {
  return Lines(Tmux("capture-pane -p -e -t " + name_));
}

// The screen is read at least once, even with a zero timeout. Rows are searched one by one, so
// text that wraps onto the next row is not found.
bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout, int row) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    auto rows = Screen();
    if (row > 0) {
      if (static_cast<int>(rows.size()) >= row && rows[row - 1].find(text) != std::string::npos)
        return true;
    } else {
      for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::ifstream in(rcFile_);
    int rc;
    // The shell creates the file before echo fills it; reading an empty file fails here and the
    // loop tries again.
    if (in >> rc) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

// Gives up after 200 tries 10 ms apart, about two seconds. Check for -1 before passing the result
// to kill, where -1 addresses every process the caller may signal.
int TmuxSession::ProgramPid() {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(pidFile_);
    int pid;
    if (in >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string TmuxSession::Dump() {
  std::string s;
  for (const auto& r : Screen()) s += r + "\n";
  return s;
}

}  // namespace qv::e2e
