// FileStep: a scope in which files are written or replaced. While one is
// open, SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back, however often they
// come; when the outermost step ends they arrive, and take the effect they
// have outside (in the terminal: the end at the next wait or progress report;
// headless: the end at once). So a signal never cuts a file step in half and
// never leaves its temporary files behind. Steps nest.
#pragma once

namespace qv {

class FileStep {
 public:
  FileStep();
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
};

// True while a FileStep is open: a signal that arrived before must not be
// acted on in the middle of it either.
bool InFileStep();

}  // namespace qv
