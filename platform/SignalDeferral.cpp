// SignalDeferral: signals held back while files are written or replaced, and noted for an export to end on.
#include "platform/SignalDeferral.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <iterator>

namespace qv {

namespace {

int gDepth = 0;
sigset_t gOutside;  // the mask of before the outermost step

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t gArrived = 0;
struct sigaction gFormer[std::size(kWatched)];

// The actions of before the outermost file step, and what came during it: the
// first signal and the one after it (0 for none).
struct sigaction gBeforeStep[std::size(kWatched)];
volatile sig_atomic_t gHeld = 0;
volatile sig_atomic_t gHeldAfter = 0;

extern "C" void NoteSignal(int number) {
  if (gArrived == 0) gArrived = number;
}

extern "C" void HoldSignal(int number) {
  if (gHeld == 0) gHeld = number;
  else if (gHeldAfter == 0) gHeldAfter = number;
}

sigset_t Watched() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kWatched) sigaddset(&set, s);
  return set;
}

// A FileStepSeries: its handlers stay installed from its start to its end.
// The state the handlers read is one word, so that the end of a step can stop
// the holding and take what was held in one step: kHolding while the
// outermost step is open, the first signal held in bits 8 to 15 and the one
// after it in bits 16 to 23.
bool gSeries = false;
struct sigaction gBeforeSeries[std::size(kWatched)];
bool gSeriesHandles[std::size(kWatched)];
std::atomic<int> gSeriesState{0};
constexpr int kHolding = 1;
static_assert(std::atomic<int>::is_always_lock_free, "the handlers change the state");

int HeldFirst(int state) { return (state >> 8) & 0xFF; }
int HeldAfter(int state) { return (state >> 16) & 0xFF; }

// What the action of before the series would have done, from inside the
// handler: its function called, or the default action taken at once (the
// signal let through again here, before any other that came meanwhile and
// waits for the handler to return, so that the program ends by this one).
void HandOn(int number, siginfo_t* info, void* context) {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    if (kWatched[i] != number) continue;
    const struct sigaction& before = gBeforeSeries[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(number, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      ::sigaction(number, &before, nullptr);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, number);
      ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      ::raise(number);
    } else if (before.sa_handler != SIG_IGN) {
      before.sa_handler(number);
    }
    return;
  }
}

extern "C" void HoldInSeries(int number, siginfo_t* info, void* context) {
  int state = gSeriesState.load();
  while ((state & kHolding) != 0) {
    int noted = state;
    if (HeldFirst(state) == 0) noted |= number << 8;
    else if (HeldAfter(state) == 0) noted |= number << 16;
    else return;  // a third one: the program ends by the first anyway
    if (gSeriesState.compare_exchange_weak(state, noted)) return;
  }
  HandOn(number, info, context);
}

// The end of the outermost step of a series: nothing to do when nothing came;
// otherwise the signals held are acted on here, in the order they came: the
// first let through alone, anything newer kept back until it was.
void EndStepInSeries() {
  int state = kHolding;
  if (gSeriesState.compare_exchange_strong(state, 0)) return;
  const sigset_t watched = Watched();
  sigset_t outside;
  ::pthread_sigmask(SIG_BLOCK, &watched, &outside);
  state = gSeriesState.exchange(0);
  if (const int first = HeldFirst(state); first != 0) {
    sigset_t firstOnly = outside;
    for (int s : kWatched)
      if (s != first || sigismember(&outside, s) == 1) sigaddset(&firstOnly, s);
    ::pthread_sigmask(SIG_SETMASK, &firstOnly, nullptr);
    ::raise(first);
  }
  ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  if (HeldAfter(state) != 0) ::raise(HeldAfter(state));
}

}  // namespace

// Blocked signals would come out of the step in the order of their numbers,
// not of their arrival, and the program would end by SIGHUP where SIGTERM
// came first. So during a step they are noted, in order, and given back to
// the former actions at its end: the first, then the one after it (a second
// signal ends a program in a terminal at once, with the first one's code).
// A signal the program ignores (SIGHUP under nohup) stays ignored.
FileStep::FileStep() {
  if (gDepth++ > 0) return;
  if (gSeries) {
    gSeriesState.store(kHolding);
    return;
  }
  const sigset_t watched = Watched();
  ::sigprocmask(SIG_BLOCK, &watched, &gOutside);
  gHeld = 0;
  gHeldAfter = 0;
  struct sigaction hold {};
  hold.sa_handler = HoldSignal;
  hold.sa_mask = watched;
  hold.sa_flags = SA_RESTART;  // the step's own calls go on undisturbed
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    ::sigaction(kWatched[i], nullptr, &gBeforeStep[i]);
    if (gBeforeStep[i].sa_handler != SIG_IGN) ::sigaction(kWatched[i], &hold, nullptr);
  }
  // Those that came while the actions changed are noted now.
  ::sigprocmask(SIG_SETMASK, &gOutside, nullptr);
}

FileStep::~FileStep() {
  if (--gDepth > 0) return;
  if (gSeries) {
    EndStepInSeries();
    return;
  }
  const sigset_t watched = Watched();
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &gBeforeStep[i], nullptr);
  const int first = gHeld;
  const int after = gHeldAfter;
  gHeld = 0;
  gHeldAfter = 0;
  // The signals held back are delivered here, inside this call, in the order
  // they came.
  if (first != 0) ::raise(first);
  ::sigprocmask(SIG_SETMASK, &gOutside, nullptr);
  if (after != 0) ::raise(after);
}

bool InFileStep() { return gDepth > 0; }

// The handlers are put in place with the signals blocked, so that one that
// comes meanwhile is taken by the one or the other action whole; those held
// in between come to the new handler, which hands them on.
FileStepSeries::FileStepSeries() {
  if (gSeries || gDepth > 0) return;
  active_ = true;
  gSeries = true;
  gSeriesState.store(0);
  const sigset_t watched = Watched();
  sigset_t outside;
  ::pthread_sigmask(SIG_BLOCK, &watched, &outside);
  struct sigaction hold {};
  hold.sa_sigaction = HoldInSeries;
  hold.sa_mask = watched;
  hold.sa_flags = SA_SIGINFO | SA_RESTART;  // the steps' own calls go on undisturbed
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    ::sigaction(kWatched[i], nullptr, &gBeforeSeries[i]);
    // A signal the program ignores (SIGHUP under nohup) stays ignored.
    gSeriesHandles[i] = (gBeforeSeries[i].sa_flags & SA_SIGINFO) != 0 || gBeforeSeries[i].sa_handler != SIG_IGN;
    if (gSeriesHandles[i]) ::sigaction(kWatched[i], &hold, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
}

FileStepSeries::~FileStepSeries() {
  if (!active_) return;
  const sigset_t watched = Watched();
  sigset_t outside;
  ::pthread_sigmask(SIG_BLOCK, &watched, &outside);
  for (std::size_t i = 0; i < std::size(kWatched); ++i)
    if (gSeriesHandles[i]) ::sigaction(kWatched[i], &gBeforeSeries[i], nullptr);
  gSeries = false;
  gSeriesState.store(0);
  ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
}

SignalWatch::SignalWatch() {
  gArrived = 0;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &action, &gFormer[i]);
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &gFormer[i], nullptr);
}

int SignalWatch::Arrived() { return gArrived; }

void SignalWatch::EndIfArrived() {
  if (const int n = gArrived; n != 0) throw SignalArrived{n};
}

void EndBySignal(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), number);
  ::_exit(128 + number);  // a signal whose default action does not end the program
}

SignalsBlockedForNewThreads::SignalsBlockedForNewThreads() {
  sigset_t all;
  ::sigfillset(&all);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) ::sigdelset(&all, s);
  ::pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsBlockedForNewThreads::~SignalsBlockedForNewThreads() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace qv
