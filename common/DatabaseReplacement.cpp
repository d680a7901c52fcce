#include "common/DatabaseReplacement.h"

#include <vector>

#include "platform/DosError.h"
#include "platform/SignalDeferral.h"

namespace qv {

void PutDatabaseInPlace(FileSystem& fs, const DatabaseFiles& names, const NewDatabaseFiles& fresh,
                        const PutBack& putBack) {
  const FileStep step;
  struct Move {
    const std::string* from;
    const std::string* to;
  };
  // In the order of replacement: the comment file alone, then the pair.
  std::vector<Move> moves;
  if (!fresh.comment.empty()) moves.push_back({&fresh.comment, &names.comment});
  if (!fresh.index.empty()) moves.push_back({&fresh.index, &names.index});
  if (!fresh.main.empty()) moves.push_back({&fresh.main, &names.main});

  // The report names the file the user knows, not its temporary twin.
  const auto userName = [&](const std::string& file) -> const std::string& {
    for (const Move& m : moves)
      if (file == *m.from) return *m.to;
    return file;
  };
  std::size_t done = 0;  // the moves made, from the first on
  try {
    bool rename = true;
    for (const Move& m : moves) {
      fs.CheckReplaceable(*m.to);
      rename = rename && fs.HowToReplace(*m.to) == ReplaceWay::kRename;
    }
    if (!rename) {
      // Other links share a file (or its directory stopped taking new ones):
      // each is rewritten from its durable copy or renamed, as it allows.
      for (; done < moves.size(); ++done) PutInPlace(fs, *moves[done].from, *moves[done].to);
      return;
    }
    while (done < moves.size()) {
      const bool pair = done + 1 < moves.size() && moves[done].to == &names.index && moves[done + 1].to == &names.main;
      if (!pair) {
        fs.Rename(*moves[done].from, *moves[done].to);
        ++done;
        continue;
      }
      try {
        fs.RenameBoth(*moves[done].from, names.index, *moves[done + 1].from, names.main);
      } catch (const DosError& e) {
        // A failure named after the main file may come after the index took
        // its place; putting back an index that did not move changes nothing.
        if (e.File() == names.main) ++done;
        throw;
      }
      done += 2;
    }
  } catch (const DosError& e) {
    if (putBack)
      for (std::size_t k = done; k-- > 0;) putBack(*moves[k].to);
    const std::string& name = userName(e.File());
    if (name == e.File()) throw;
    throw DosError(e.Code(), name);
  }
}

}  // namespace qv
