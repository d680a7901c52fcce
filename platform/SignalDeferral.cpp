// SignalDeferral: signals held back while files are written or replaced, and noted for an export to end on.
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

extern "C" void NoteSignal(int number) {
  if (gArrived == 0) gArrived = number;
}

}  // namespace

FileStep::FileStep() {
  if (gDepth++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  ::sigprocmask(SIG_BLOCK, &held, &gOutside);
}

FileStep::~FileStep() {
  if (--gDepth > 0) return;
  // The signals held back are delivered here, inside this call.
  ::sigprocmask(SIG_SETMASK, &gOutside, nullptr);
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
