// qvtest: fills the nine property databases with generated properties.
#include "common/DeliveredFiles.h"
#include "platform/PosixFileSystem.h"
#include "platform/ProgramMain.h"
#include "testdata/GeneratorOptions.h"
#include "testdata/GeneratorRun.h"

// Lets the frame parse the command line into options, then runs the generator on a console over
// the current directory; whatever the frame returns becomes the exit code.
int main(int argc, char** argv) {
  const qv::ProgramInfo info{
      "qvtest", "fill the nine Quorvel property databases with generated properties",
      "Reads QVCONFIG.DAT and writes the nine database files of the current directory.\n"};
  qv::ProgramFrame frame(info);
  frame.SetErrorHint(qv::DeliveredFileHint);
  qv::GeneratorOptions options;
  qv::AddGeneratorOptions(frame.Options(), options);
  // A value here is already the exit code, so the generator never starts.
  if (const auto end = frame.Parse(argc, argv)) return *end;
  return frame.RunOnConsole([&options](qv::Console& console) {
    qv::PosixFileSystem fs(".");
    qv::RunGenerator(console, fs, options);
  });
}
