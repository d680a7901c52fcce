// The tmux harness itself: a program run in it, its screen read back and its exit code taken.
#include <gtest/gtest.h>

#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

TEST(TmuxHarness, RunsAProgramAndReadsItsScreenAndExitCode) {
  TempDir dir;
  TmuxSession t("printf 'hello from tmux'; read x; exit 3", dir.Path());
  ASSERT_TRUE(t.WaitForText("hello from tmux")) << t.Dump();
  t.SendKey("Enter");
  EXPECT_EQ(t.WaitForExit(), 3);
}

}  // namespace
}  // namespace qv::e2e
