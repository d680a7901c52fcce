// qvsetup: the configuration program of the Quorvel package.
#include "common/DeliveredFiles.h"
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"
#include "setup/SetupSession.h"

int main(int argc, char** argv) {
  const qv::ProgramInfo info{
      "qvsetup",
      "edit the Quorvel configuration, convert stored records and rename the districts",
      "Works on QVCONFIG.DAT, District.DTA, DISTHELP.DTA and the nine database files\n"
      "of the current directory.\n"};
  qv::ProgramFrame frame(info);
  frame.SetErrorHint(qv::DeliveredFileHint);
  if (const auto end = frame.Parse(argc, argv)) return *end;
  return frame.RunOnConsole([](qv::Console& console) {
    qv::PosixFileSystem files;
    qv::SetupSession session(console, files);
    qv::RunSetup(session);
  });
}
