// PtyHarness: a real program on an 80x25 pseudo-terminal, its keys typed and its bytes counted.
#include "tests/bench/PtyHarness.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qv::bench {

namespace {

// Never returns a negative number, which poll would take as a wait without end. Fractions of a
// millisecond are cut off, so 0.9 ms left gives 0.
int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The environment of a person's UTF-8 terminal; sizes come from the terminal
// itself, never from LINES or COLUMNS left over in ours.
std::vector<std::string> TerminalEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v = *e;
    // Dropping the inherited values first keeps the ones appended below from being duplicates. The
    // TMUX prefix also covers names such as TMUX_PANE.
    if (v.starts_with("TERM=") || v.starts_with("LANG=") || v.starts_with("LC_") ||
        v.starts_with("LINES=") || v.starts_with("COLUMNS=") || v.starts_with("TMUX"))
      continue;
    env.emplace_back(v);
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("LC_ALL=C.UTF-8");
  return env;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const std::string& directory) {
  if (argv.empty()) throw std::invalid_argument("no program to run");
  // Everything the child needs is made before fork, so that it only calls
  // what is safe there.
  std::vector<std::string> env = TerminalEnvironment();
  // These arrays hold pointers into `argv` and `env`, so neither may change before execve; the
  // closing null ends each list.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = VtScreen::kRows;
  size.ws_col = VtScreen::kColumns;
  // Taken before the fork, so times measured from it include starting the process.
  started_ = Clock::now();
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The child cannot throw to the caller, so failures become exit codes: 126 for the directory,
    // 127 for the program. _exit avoids running the parent's exit handlers and flushing its copied
    // buffers.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

PtyProgram::~PtyProgram() {
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    // Waits after the kill so that no zombie is left. A child already reaped is not signalled,
    // since its pid may belong to another process by then.
    Reap(true);
  }
  if (master_ >= 0) ::close(master_);
}

// Without `block`, waitpid returns 0 for a running child and nothing changes. `status_` keeps the
// raw wait status, not the exit code.
void PtyProgram::Reap(bool block) {
  if (exited_) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    status_ = status;
  }
}

void PtyProgram::Write(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the terminal took no keys");
    // The terminal may accept only part of the keys; the loop goes on with the rest.
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False means a timeout, a failed poll or a hangup; callers look at `hungUp_` to tell the last
// from the others.
bool PtyProgram::ReadOnce(int timeoutMs, std::string* got) {
  if (hungUp_) return false;
  pollfd p{master_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  char buffer[65536];
  ssize_t n;
  do {
    n = ::read(master_, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    hungUp_ = true;  // EIO: every copy of the terminal's other side is closed
    return false;
  }
  const std::string_view piece(buffer, static_cast<std::size_t>(n));
  bytesRead_ += piece.size();
  screen_.Feed(piece);
  if (got) got->append(piece);
  return true;
}

std::string PtyProgram::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // The quiet period starts anew after each read. With quiet 50 ms and limit 1000 ms, output
    // ending at 300 ms returns near 350 ms, while steady output runs to the limit.
    const int wait = std::min(static_cast<int>(quiet.count()), MillisecondsLeft(end));
    if (!ReadOnce(wait, &got)) break;
  }
  return got;
}

bool PtyProgram::ReadUntil(const std::function<bool(const VtScreen&)>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // Checked before reading, since the screen may already satisfy the condition and no more output
  // might come.
  if (done(screen_)) return true;
  while (Clock::now() < end) {
    if (!ReadOnce(MillisecondsLeft(end), nullptr)) {
      if (hungUp_) return done(screen_);
      continue;
    }
    if (done(screen_)) return true;
  }
  return false;
}

std::optional<Clock::duration> PtyProgram::AwaitOutput(std::chrono::milliseconds limit, std::string* got) {
  const auto start = Clock::now();
  pollfd p{master_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return std::nullopt;
  // Taken before ReadOnce, so feeding the screen is not counted. Output already waiting at the
  // call gives nearly zero, so earlier output should be drained first.
  const auto arrived = Clock::now() - start;
  if (!ReadOnce(0, got)) return std::nullopt;
  return arrived;
}

std::optional<int> PtyProgram::WaitExit(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!exited_) {
    Reap(false);
    if (exited_) break;
    if (Clock::now() >= end) return std::nullopt;
    // Output is drained meanwhile, so that a program never blocks on a full terminal.
    if (!ReadOnce(std::min(5, MillisecondsLeft(end)), nullptr) && hungUp_) {
      Reap(false);
      // After a hangup ReadOnce returns at once, so without this pause the loop would spin until
      // the child ends.
      if (!exited_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return status_;
}

// Works only while the child has not been reaped; afterwards its pid no longer names it.
std::chrono::nanoseconds PtyProgram::CpuTime() const {
  clockid_t clock;
  timespec ts{};
  if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
    throw std::runtime_error("cannot read the program's CPU time");
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace qv::bench
