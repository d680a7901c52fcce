// Finding: one thing found wrong (or worth a note) in the files, as one line.
#include "qvdata/Finding.h"

namespace qv {

std::string FormatFinding(const Finding& f) {
  std::string line = f.Note ? "note: " : "";
  line += f.Where;
  if (!f.Field.empty()) line += " " + f.Field;
  line += ": found " + f.Found + ", expected " + f.Expected;
  return line;
}

}  // namespace qv
