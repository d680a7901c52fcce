// DirectoryWatch: inotify on a directory, filtered by file name, with a quiet
// moment before a change counts as done.
#include "qvdata/DirectoryWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"

namespace qv {

// Watches a directory through inotify and reports when followed files have changed and settled.
// The constructor opens a non-blocking descriptor that the destructor closes. WaitForChange sleeps
// in Poll and lets Drain empty the queue and match names, first until a followed file changes,
// then until quiet.
DirectoryWatch::DirectoryWatch(const std::string& directory, const std::vector<std::string>& names) {
  for (const std::string& n : names) names_.push_back(UpperCaseName(n));
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw DosError(DosCodeForErrno(errno), directory);
  constexpr std::uint32_t kEvents =
      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
  if (::inotify_add_watch(fd_, directory.c_str(), kEvents) < 0) {
    // Saved first because close may overwrite errno; closed here because the destructor does not
    // run when a constructor throws.
    const int err = errno;
    ::close(fd_);
    throw DosError(DosCodeForErrno(err), directory);
  }
}

DirectoryWatch::~DirectoryWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirectoryWatch::Drain() {
  bool relevant = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    // The descriptor is non-blocking, so an empty queue makes read fail instead of wait, which
    // ends the loop.
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost event (the queue overflowed) may have been any file's.
      if ((e->mask & IN_Q_OVERFLOW) != 0) relevant = true;
      if (e->len > 0) {
        const std::string name = UpperCaseName(e->name);
        if (std::find(names_.begin(), names_.end(), name) != names_.end()) relevant = true;
      }
      // Events vary in size: len counts the name with its padding, so this lands on the next
      // header.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return relevant;
}

bool DirectoryWatch::Poll(int ms) {
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, ms);
  return r > 0;
}

bool DirectoryWatch::WaitForChange(std::optional<std::chrono::milliseconds> timeout,
                                   std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // The first change.
  for (;;) {
    if (SignalWatch::Arrived() != 0) return false;
    int wait = -1;
    if (timeout) {
      const auto left = *timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    // Events for other files only wake the loop, which then waits for what is left of the timeout.
    if (Poll(wait) && Drain()) break;
  }
  // Then a quiet moment: no change to a followed file for `quiet`.
  const auto changed = Clock::now();
  auto last = changed;
  for (;;) {
    // True, since a change has already been seen; a signal only cuts the quiet moment short.
    if (SignalWatch::Arrived() != 0) return true;
    const auto now = Clock::now();
    if (now - changed >= longest || now - last >= quiet) return true;
    // The nearer deadline wins: with quiet 100 and longest 2000, a last change 30 ms ago and a
    // first one 1950 ms ago leave min(70, 50) = 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<Clock::duration>(quiet - (now - last), longest - (now - changed)));
    // At least 1 ms, as a remainder under a millisecond is cut to 0 and would make poll return at
    // once, spinning.
    if (Poll(static_cast<int>(std::max<std::int64_t>(left.count(), 1))) && Drain()) last = Clock::now();
  }
}

}  // namespace qv
