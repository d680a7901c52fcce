#include "qvdata/Finding.h"

#include "common/Excerpt.h"

namespace qv {

std::string FormatFinding(const Finding& f) {
  // What was found comes from the input, which may hold anything of any
  // length: a long value is quoted by its first characters and its length.
  std::string line = f.Note ? "note: " : "";
  line += f.Where;
  if (!f.Field.empty()) line += " " + Excerpt(f.Field);
  line += ": found " + Excerpt(f.Found, 2 * kExcerptCharacters) + ", expected " + f.Expected;
  return line;
}

}  // namespace qv
