#include "common/DatabaseReplacement.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/DosError.h"
#include "platform/SignalDeferral.h"

namespace qv {

void PutDatabaseInPlace(FileSystem& fs, const DatabaseFiles& names, const NewDatabaseFiles& fresh,
                        const PutBack& putBack, const std::function<void(const std::string& name)>& rewriting) {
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
      for (; done < moves.size(); ++done) {
        if (rewriting && fs.HowToReplace(*moves[done].to) != ReplaceWay::kRename) rewriting(*moves[done].to);
        PutInPlace(fs, *moves[done].from, *moves[done].to);
      }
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

namespace {

void RemoveQuietly(FileSystem& fs, const std::string& name) {
  try {
    fs.Remove(name);
  } catch (const DosError&) {
  }
}

// A copy of what `name` holds now, under a temporary name of its own; a
// failure names `name`.
std::string KeepCopy(FileSystem& fs, const std::string& name) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  TemporaryFile copy;
  try {
    auto source = fs.Open(name, 1);
    copy = fs.CreateTemporary(name, 1);
    const std::uint64_t size = source->RecordCount();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 1), kChunk)));
    for (std::uint64_t at = 0; at < size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      std::span<std::uint8_t> part(buffer.data(), n);
      source->ReadRecords(at, part);
      copy.file->WriteRecords(at, part);
      at += n;
    }
    copy.file->Close();
    source->Close();
  } catch (const DosError& e) {
    copy.file.reset();
    if (!copy.name.empty()) RemoveQuietly(fs, copy.name);
    throw DosError(e.Code(), name);
  }
  return copy.name;
}

}  // namespace

KeptOriginals::~KeptOriginals() {
  for (const Kept& k : kept_)
    if (!k.copy.empty()) RemoveQuietly(fs_, k.copy);
}

void KeptOriginals::Keep(const std::string& name, bool there) {
  kept_.push_back({name, there ? KeepCopy(fs_, name) : "", {}});
}

void KeptOriginals::Keep(const std::string& name, std::function<void(const TemporaryFile& copy)> write) {
  kept_.push_back({name, "", std::move(write)});
}

void KeptOriginals::PutBack(const std::string& name) noexcept {
  const auto k = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.name == name; });
  if (k == kept_.end()) return;
  try {
    if (k->write) {
      TemporaryFile copy = fs_.CreateTemporary(name, 1);
      k->copy = copy.name;
      k->write(copy);
      copy.file->Flush();
      copy.file->Close();
    } else if (k->copy.empty()) {
      fs_.Remove(name);  // there was none before
      return;
    } else {
      // Written without a flush, as most copies are never used: the one that
      // is becomes durable before it takes the file's place again.
      auto file = fs_.Open(k->copy, 1);
      file->Flush();
      file->Close();
    }
    PutInPlace(fs_, k->copy, name);
    k->copy.clear();  // it is the file again
  } catch (const DosError&) {
    allPutBack_ = false;
  }
}

}  // namespace qv
