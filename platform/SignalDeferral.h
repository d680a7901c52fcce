// FileStep: a scope in which files are written or replaced. While one is
// open, SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back, however often they
// come; when the outermost step ends the first of them arrives, then the one
// after it, in the order they came, and they take the effect they have
// outside (in the terminal: the end at the next wait or progress report, at
// once for a second one; headless: the end at once), so a program ends with
// the first one's code either way. A signal never cuts a file step in half
// and never leaves its temporary files behind. Steps nest.
#pragma once

#include <signal.h>

namespace qv {

class FileStep {
 public:
  FileStep();
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
};

// FileStepSeries: a stretch of work made of many short file steps with work
// between them (the generator writing a database chunk by chunk). While one is
// alive the handlers that hold signals back stay installed, so that a FileStep
// inside it costs no system call unless a signal came during it: the handlers
// look at whether a step is open, hold the signal when one is and otherwise
// hand it at once to the action of before the series, so that between the
// steps a signal has the effect it has outside. The work between the steps
// must not wait for input (a wait is not cut short by a signal here, as the
// step's own calls are not). Created inside a step, or inside another series,
// it changes nothing and the steps hold signals as they do alone.
class FileStepSeries {
 public:
  FileStepSeries();
  ~FileStepSeries();  // the former actions back
  FileStepSeries(const FileStepSeries&) = delete;
  FileStepSeries& operator=(const FileStepSeries&) = delete;

 private:
  bool active_ = false;
};

// True while a FileStep is open: a signal that arrived before must not be
// acted on in the middle of it either.
bool InFileStep();

// Thrown by work under a SignalWatch when a signal arrived, once it is
// between two steps: on the way out its temporary files are removed, then the
// program frame ends the program by that signal (EndBySignal). Not a
// std::exception, so that no handler of failures takes it for one.
struct SignalArrived {
  int number;
};

// SignalWatch: for a program without a console that works on temporary files
// between its file steps (an import reading its rows). While one is alive,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT do not end the program at once: the
// first is noted, and it interrupts a read that waits for input (the read
// fails, with EINTR), so that the program can remove its temporary files and
// end as the signal would have ended it (EndBySignal). One watch at a time.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();  // the former actions back; a signal noted stays noted
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  // The number of the first signal that arrived, 0 while none did.
  static int Arrived();
  // Throws SignalArrived when a signal arrived.
  static void EndIfArrived();
};

// Ends the program by signal `number`, with its default action, once the
// program has cleaned up: a shell sees it ended by that signal (128 + number),
// and a script that runs it stops as it would have.
[[noreturn]] void EndBySignal(int number);

// Blocks, in the calling thread and while it lives, every signal but the
// faults a thread causes itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP): a thread started meanwhile inherits the mask, so the signals the
// program acts on come to its own thread only and interrupt its waits and
// writes as they would without helper threads.
class SignalsBlockedForNewThreads {
 public:
  SignalsBlockedForNewThreads();
  ~SignalsBlockedForNewThreads();
  SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
  SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) = delete;

 private:
  sigset_t before_;
};

}  // namespace qv
