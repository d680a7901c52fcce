// qvtest: fills the nine property databases with generated properties.
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"

int main() {
  return qv::RunProgram([](qv::Console&) {});
}
