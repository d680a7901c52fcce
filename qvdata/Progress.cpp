// Progress: a bar on standard error while long work runs, when standard error is a terminal.
#include "qvdata/Progress.h"

namespace qv {

namespace {
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
}  // namespace

Progress::Progress(std::FILE* out, bool enabled, std::uint64_t total)
    : out_(out), enabled_(enabled && total > 0), total_(total), start_(std::chrono::steady_clock::now()) {}

void Progress::Advance(std::uint64_t done, const std::string& label) {
  // The clock is asked only every 1024 rows: the rows are cheap.
  if (!enabled_ || (done & 1023) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietStart || (drawn_ && now - last_ < kRedraw)) return;
  last_ = now;
  drawn_ = true;
  const auto filled = static_cast<int>(done * kBarWidth / total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(out_, "\r%-8s [%s] %3d%%", label.c_str(), bar.c_str(), static_cast<int>(done * 100 / total_));
  std::fflush(out_);
}

void Progress::Done() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", kBarWidth + 18, "");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace qv
