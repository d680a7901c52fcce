// DirectoryWatch: the changes to some files of a directory, through Linux
// inotify on the directory itself, so that a file replaced by a rename (as
// qvsetup, qvtest and the import replace them) is followed as well as one
// written in place. Waiting costs no CPU: it blocks in poll.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DirectoryWatch {
 public:
  // Follows `names` (matched without regard to case) in `directory`; a
  // DosError when the directory cannot be watched.
  DirectoryWatch(const std::string& directory, const std::vector<std::string>& names);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Waits for a change to one of the files, then until they have been quiet
  // for `quiet` (the main program writes a property in several writes), at
  // most `longest` in all; or, with `timeout`, no longer than that for the
  // first change. Returns whether a change came; a signal ends the wait early.
  bool WaitForChange(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                     std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                     std::chrono::milliseconds longest = std::chrono::milliseconds(2000));

 private:
  // Reads the events waiting; whether one named a followed file.
  bool Drain();
  // Waits up to `ms` (-1: without end) for events; false on a timeout or a signal.
  bool Poll(int ms);

  int fd_ = -1;
  std::vector<std::string> names_;  // upper case
};

}  // namespace qv
