// DatabaseReplacement: how the new files of a database, written, flushed and
// closed beside the originals under temporary names, take the originals'
// places. This is the one way a database is replaced, by a conversion, by an
// import and by the start that finishes either from its journal.
//
// Every file is checked replaceable before the first one moves. Then the
// comment file (when it is replaced at all) takes its place, and the index and
// the main file follow back to back as one pair, so that the moment in which
// the main program could find the index of one database beside the main file
// of another stays as short as the file system allows. A file that other links
// share is not renamed over but rewritten in place from its durable copy, in
// the same order. A failure that is reported puts back the files already
// replaced, through the caller's `putBack`, so the database is replaced whole
// or not at all; only a crash, or a file that cannot be put back, can leave a
// part replaced, which the journal (common/Journal.h) tells apart and finishes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/Database.h"
#include "platform/DosError.h"
#include "platform/FileSystem.h"

namespace qv {

// The temporary names of a database's new files; an empty name leaves that
// file as it is.
struct NewDatabaseFiles {
  std::string index;
  std::string main;
  std::string comment;
};

// Puts the original `name` (one of the database's files) back as it was before
// it was replaced, after a file replaced later has failed to take its place.
// It must not throw: a failure to put back is the caller's to note.
using PutBack = std::function<void(const std::string& name)>;

// Puts `fresh` in the places of `names`. A DosError names the original file
// whose replacement failed; the files replaced before it have then been given
// to `putBack` (last replaced first). The temporary files that did not take a
// place stay for the caller to remove. `rewriting`, when given, is told the
// name of each file just before it is rewritten in place from its new file
// (other links share it), so that the journal can say so.
void PutDatabaseInPlace(FileSystem& fs, const DatabaseFiles& names, const NewDatabaseFiles& fresh,
                        const PutBack& putBack, const std::function<void(const std::string& name)>& rewriting = {});

// Copies of the originals a replacement may have to put back, made before the
// first file moves; the copies not used are removed with it.
class KeptOriginals {
 public:
  explicit KeptOriginals(FileSystem& fs) : fs_(fs) {}
  ~KeptOriginals();
  KeptOriginals(const KeptOriginals&) = delete;
  KeptOriginals& operator=(const KeptOriginals&) = delete;

  // Keeps a copy of `name` as it is now (a DosError names `name`); of a file
  // that is not there, the knowledge that there was none.
  void Keep(const std::string& name, bool there);
  // Keeps instead the way to make the copy should `name` have to go back:
  // `write` fills a new temporary file (of 1-byte records) beside it.
  void Keep(const std::string& name, std::function<void(const TemporaryFile& copy)> write);
  // Puts `name` back as it was kept, its copy made durable first; a file not
  // kept is left as it is. A failure is noted, not thrown.
  void PutBack(const std::string& name) noexcept;
  // False once a file could not be put back: the database is left part
  // replaced, as a crash at that point would leave it.
  bool AllPutBack() const { return allPutBack_; }

 private:
  struct Kept {
    std::string name;
    std::string copy;  // empty while there is none
    std::function<void(const TemporaryFile&)> write;  // empty for a copy made beforehand
  };
  FileSystem& fs_;
  std::vector<Kept> kept_;
  bool allPutBack_ = true;
};

// The failure of a replacement that could not be undone, because a file
// already in place could not be put back. It is reported as the failure that
// stopped the replacement; the new files that did not take their places stay
// beside the originals, named by the journal, for the next start to finish.
class PartlyReplaced : public DosError {
 public:
  using DosError::DosError;
};

}  // namespace qv
