// FileStep and FileStepSeries: a signal during a file step waits for its end and then acts, in the order they came.
#include "platform/SignalDeferral.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace qv {
namespace {

int gSayTo = -1;

// Async-signal-safe: the handlers below and the bodies tell the test what happened through a pipe.
void Say(const char* text) {
  const ssize_t ignored = ::write(gSayTo, text, std::strlen(text));
  (void)ignored;
}

extern "C" void NoteByLetter(int number) {
  Say(number == SIGTERM ? "T" : number == SIGHUP ? "H" : number == SIGINT ? "I" : "?");
}

void OwnHandlers() {
  struct sigaction a {};
  a.sa_handler = NoteByLetter;
  sigemptyset(&a.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &a, nullptr);
}

struct ChildEnd {
  int status;
  std::string said;
};

// `body` in a child process of its own, so that a signal may end it.
ChildEnd InChild(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    gSayTo = fds[1];
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[64];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {status, said};
}

bool KilledBy(int status, int number) { return WIFSIGNALED(status) && WTERMSIG(status) == number; }

// Each case alone and inside a FileStepSeries, where the steps cost no
// system call: the effect of every signal must be the same.
TEST(FileStep, HoldsSignalsUntilTheOutermostStepEndsAloneAndInASeries) {
  struct Case {
    const char* what;
    std::function<void()> setup;  // the program's actions, set before any series
    std::function<void()> body;
    int killedBy;  // 0: the child ends normally
    const char* said;
  } cases[] = {
      {"two signals in a step end the program at its end by the first, not by the lower number", [] {},
       [] {
         {
           const FileStep step;
           ::raise(SIGTERM);
           ::raise(SIGHUP);
           Say("in step|");
         }
         Say("after step|");
       },
       SIGTERM, "in step|"},
      {"between steps a signal acts at once", [] {},
       [] {
         { const FileStep step; }
         Say("between|");
         ::raise(SIGINT);
         Say("after|");
       },
       SIGINT, "between|"},
      {"nested steps hold until the outermost ends", [] {},
       [] {
         {
           const FileStep outer;
           {
             const FileStep inner;
             ::raise(SIGTERM);
           }
           Say("inner ended|");
         }
         Say("outer ended|");
       },
       SIGTERM, "inner ended|"},
      {"the program's own handler gets the held signals at the step's end in their order, others at once",
       OwnHandlers,
       [] {
         {
           const FileStep step;
           ::raise(SIGTERM);
           ::raise(SIGHUP);
           Say("|");
         }
         Say("|");
         ::raise(SIGINT);
         Say("|");
         { const FileStep quiet; }
         Say("|");
       },
       0, "|TH|I||"},
      {"an ignored signal stays ignored", [] { ::signal(SIGHUP, SIG_IGN); },
       [] {
         {
           const FileStep step;
           ::raise(SIGHUP);
         }
         ::raise(SIGHUP);
         Say("alive");
       },
       0, "alive"},
  };
  for (const bool inSeries : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inSeries ? ", in a series" : ", alone"));
      const ChildEnd end = InChild([&] {
        c.setup();
        std::optional<FileStepSeries> series;
        if (inSeries) series.emplace();
        c.body();
      });
      if (c.killedBy != 0) {
        EXPECT_TRUE(KilledBy(end.status, c.killedBy)) << end.status;
      } else {
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
      }
      EXPECT_EQ(end.said, c.said);
    }
  }
}

// The series gives the former actions back at its end, and one made inside a
// step, or inside another series, changes nothing: the step holds as alone.
TEST(FileStepSeries, GivesTheFormerActionsBackAndNestsInStepsAndSeries) {
  const auto ownHandlerInPlace = [] {
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == NoteByLetter;
  };
  const ChildEnd end = InChild([&] {
    OwnHandlers();
    {
      const FileStepSeries series;
      Say(ownHandlerInPlace() ? "own|" : "series|");
      {
        const FileStepSeries inner;
        const FileStep step;
        ::raise(SIGTERM);
        Say("held|");
      }
      Say("|");
    }
    Say(ownHandlerInPlace() ? "own|" : "series|");
    {
      const FileStep step;
      const FileStepSeries inStep;
      ::raise(SIGHUP);
      Say("held|");
    }
    Say("|");
    Say(ownHandlerInPlace() ? "own|" : "series|");
  });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
  EXPECT_EQ(end.said, "series|held|T|own|held|H|own|");
}

}  // namespace
}  // namespace qv
