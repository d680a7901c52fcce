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
// or not at all; only a crash can leave a part replaced, which the journal
// (common/Journal.h) tells apart and finishes.
#pragma once

#include <functional>
#include <string>

#include "common/Database.h"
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
// place stay for the caller to remove.
void PutDatabaseInPlace(FileSystem& fs, const DatabaseFiles& names, const NewDatabaseFiles& fresh,
                        const PutBack& putBack);

}  // namespace qv
