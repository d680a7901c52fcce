// Progress: a bar on standard error while long work runs, when standard error
// is a terminal. Nothing is drawn for work that ends within half a second, and
// the bar is redrawn at most ten times a second; Done clears its line, and so
// does the end of the work by a failure or a signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

class Progress {
 public:
  // `enabled` false draws nothing (a pipe or a file as standard error).
  Progress(std::FILE* out, bool enabled, std::uint64_t total);
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Advance(std::uint64_t done, const std::string& label);
  void Done();

 private:
  std::FILE* out_;
  bool enabled_;
  std::uint64_t total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace qv
