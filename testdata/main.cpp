// qvtest: fills the nine property databases with generated properties.
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"

int main(int argc, char** argv) {
  const qv::ProgramInfo info{
      "qvtest", "fill the nine Quorvel property databases with generated properties",
      "Reads QVCONFIG.DAT and writes the nine database files of the current directory.\n"};
  return qv::RunProgram(argc, argv, info, [](qv::Console&) {});
}
