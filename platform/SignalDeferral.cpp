#include "platform/SignalDeferral.h"

#include <signal.h>

#include <initializer_list>

namespace qv {

namespace {

int gDepth = 0;
sigset_t gOutside;  // the mask of before the outermost step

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

}  // namespace qv
