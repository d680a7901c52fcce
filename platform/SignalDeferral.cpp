#include "platform/SignalDeferral.h"

#include <signal.h>
#include <unistd.h>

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

}  // namespace

// Blocked signals would come out of the step in the order of their numbers,
// not of their arrival, and the program would end by SIGHUP where SIGTERM
// came first. So during a step they are noted, in order, and given back to
// the former actions at its end: the first, then the one after it (a second
// signal ends a program in a terminal at once, with the first one's code).
// A signal the program ignores (SIGHUP under nohup) stays ignored.
FileStep::FileStep() {
  if (gDepth++ > 0) return;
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

}  // namespace qv
