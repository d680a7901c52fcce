// qvsetup: the configuration program of the Quorvel package.
#include <unistd.h>

#include <iostream>

#include "common/DeliveredFiles.h"
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"
#include "setup/SetupCommandLine.h"
#include "setup/SetupSession.h"

int main(int argc, char** argv) {
  const qv::ProgramInfo info{
      "qvsetup",
      "edit the Quorvel configuration, convert stored records and rename the districts",
      "Works on QVCONFIG.DAT, District.DTA, DISTHELP.DTA and the nine database files\n"
      "of the current directory. Without options it runs its screens; each of --show,\n"
      "--apply, --set, --districts and --show-districts does its one piece of work\n"
      "without them and ends (65 when a value is refused, with nothing written).\n"};
  qv::ProgramFrame frame(info);
  frame.SetErrorHint(qv::DeliveredFileHint);
  qv::SetupActions actions;
  qv::AddSetupOptions(frame.Options(), actions);
  if (const auto end = frame.Parse(argc, argv)) return *end;
  if (actions.Any()) {
    // What an action prints on a standard output that was closed is lost:
    // the stream is failed, so that the action says so.
    if (frame.OutputClosed()) std::cout.setstate(std::ios::badbit);
    return frame.Run([&actions] {
      qv::PosixFileSystem files;
      return qv::RunSetupAction(actions, files, std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    });
  }
  return frame.RunOnConsole([](qv::Console& console) {
    qv::PosixFileSystem files;
    qv::SetupSession session(console, files);
    qv::RunSetup(session);
  });
}
