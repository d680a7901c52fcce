// The progress bar: nothing for short work, then a bar redrawn in place on
// one line, and that line cleared at the end.
#include "qvdata/Progress.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using Captured = test::MemoryStream;

TEST(Progress, DrawsOnlyAfterAWhileAndClearsItsLine) {
  Captured out;
  Progress p(out.f, true, 1 << 20);
  p.Advance(1024, "rentals");
  EXPECT_EQ(out.Now(), "") << "work that ends at once shows nothing";
  // Keep working until the bar shows (half a second in), as a long export does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.Now().empty() && std::chrono::steady_clock::now() < deadline) p.Advance(1 << 19, "sales");
  const std::string bar = out.Now();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar, "\rsales    [####################....................]  50%");
  p.Done();
  const std::string all = out.Now();
  EXPECT_EQ(all.substr(bar.size()), "\r" + std::string(58, ' ') + "\r");
}

TEST(Progress, DisabledDrawsNothing) {
  Captured out;
  Progress p(out.f, false, 10);
  for (std::uint64_t i = 0; i <= 1024 * 100; i += 1024) p.Advance(i, "rentals");
  p.Done();
  EXPECT_EQ(out.Now(), "");
}

}  // namespace
}  // namespace qv
