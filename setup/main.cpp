// qvsetup: the configuration program of the Quorvel package.
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"
#include "setup/SetupSession.h"

int main() {
  return qv::RunProgram([](qv::Console& console) {
    qv::PosixFileSystem files;
    qv::SetupSession session(console, files);
    qv::RunSetup(session);
  });
}
