// PtyHarness: runs a real program on a pseudo-terminal of 80x25, as a person's
// terminal would, types keys into it and counts every byte it sends back. What
// arrives is also fed to a VtScreen, so that a measurement can insist that the
// bytes it counted drew the expected screen. The program sees TERM
// xterm-256color and a UTF-8 locale, and stdin, stdout and stderr on the
// terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/bench/VtScreen.h"

namespace qv::bench {

using Clock = std::chrono::steady_clock;

class PtyProgram {
 public:
  // Starts argv[0] (a path) with its arguments in `directory`.
  PtyProgram(const std::vector<std::string>& argv, const std::string& directory);
  ~PtyProgram();  // a program still running is killed
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // When the program was started (just before fork).
  Clock::time_point Started() const { return started_; }

  void Write(std::string_view keys);

  // Reads until nothing has arrived for `quiet`, or `limit` has passed; the
  // bytes read.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  // Reads until `done(screen)` holds (checked after every piece read); false
  // when `limit` passes first or the program ends.
  bool ReadUntil(const std::function<bool(const VtScreen&)>& done, std::chrono::milliseconds limit);
  // Waits for the next output and reads what is there; the time from the call
  // to its arrival, or nothing when `limit` passed without output.
  std::optional<Clock::duration> AwaitOutput(std::chrono::milliseconds limit, std::string* got = nullptr);

  // Reads (and discards into the screen) until the program has ended; its exit
  // status as from waitpid, or nothing on time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);

  // CPU time the program has used so far (user and system).
  std::chrono::nanoseconds CpuTime() const;

  const VtScreen& Screen() const { return screen_; }
  std::uint64_t BytesRead() const { return bytesRead_; }

 private:
  // One read of what is there after waiting up to `timeoutMs`; false when
  // nothing came (time-out or end of the terminal).
  bool ReadOnce(int timeoutMs, std::string* got);
  void Reap(bool block);

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool hungUp_ = false;
  int status_ = 0;
  Clock::time_point started_;
  VtScreen screen_;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace qv::bench
