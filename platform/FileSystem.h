// FileSystem: DOS-style files of fixed-size records in the current directory.
// Names carry no directory and are matched without regard to case (an existing
// rentmain.dta, RENTMAIN.DTA or Rentmain.dta is the same file); a file that does
// not exist yet is created under the upper-case spelling of the name. Every
// failure throws DosError with the DOS error number, right where it happened.
//
// Files are replaced whole through temporary files beside them. A temporary
// file is always a new file, created exclusively under a name no file had: the
// replaced file's name, then ".~qv" and a unique part of letters and digits
// (QVCONFIG.DAT.~qv3f09a1c2). Only such files of the run's own are ever removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // The name as the program asked for it (used in error reports).
  virtual const std::string& Name() const = 0;
  virtual std::size_t RecordSize() const = 0;
  // Whole records only: a trailing part shorter than a record is not counted.
  virtual std::uint64_t RecordCount() = 0;
  // Reads record k into out (RecordSize bytes); 100 when fewer bytes are there.
  virtual void Read(std::uint64_t k, std::span<std::uint8_t> out) = 0;
  // Writes record k (k == RecordCount appends); 101 when fewer bytes are stored.
  virtual void Write(std::uint64_t k, std::span<const std::uint8_t> in) = 0;
  // Pushes what was written to stable storage.
  virtual void Flush() = 0;
  // Pushes the bytes written to stable storage, and of the file's own details
  // only what reading them back needs (not its times): for bytes rewritten
  // within a file whose size stays as it was.
  virtual void FlushData() { Flush(); }
  // Sets the disk writing what was written so far, without waiting for it:
  // the flush that follows then has less left to wait for. It promises
  // nothing; only Flush makes anything durable.
  virtual void StartFlush() {}
  // Bulk forms of Read and Write for work over whole files: the records from k
  // on, as many as `out` / `in` holds (a multiple of RecordSize), in one request
  // where the file system allows it. The same errors as Read (100) and Write
  // (101); after a failure an unknown part of the records may have been moved.
  virtual void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out);
  virtual void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in);
  // The file's size in bytes, a trailing part shorter than a record included.
  virtual std::uint64_t ByteSize() { return RecordCount() * RecordSize(); }
  // A path that reaches this open file through its descriptor (for a library
  // that opens files by name), whatever happens to its name meanwhile; empty
  // where the system offers none.
  virtual std::string DescriptorPath() const { return {}; }
  // Cuts the file back to its first `records` records (a trailing part goes
  // too); 101 when the file system refuses.
  virtual void Truncate(std::uint64_t records) = 0;
  virtual void Close() = 0;
};

// A new file of the run's own, beside the file it is to replace.
struct TemporaryFile {
  std::string name;  // to pass to Rename and Remove
  std::unique_ptr<RecordFile> file;
};

// How a file is replaced whole.
enum class ReplaceWay {
  kRename,            // a temporary file renamed over it: crash-safe
  kRewriteAfterCopy,  // several hard links share it: the new contents are made
                      // durable in a temporary file, then written over it in place
  kRewrite,           // its directory cannot take a new file: written over in
                      // place, once the whole new contents are known to fit;
                      // not crash-safe
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading and writing (a read-only file fails with 5).
  virtual std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) = 0;
  // Creates a file, or truncates the existing one of that name to nothing.
  virtual std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) = 0;
  // Creates an empty temporary file to replace `name` (beside the final target
  // of a symbolic link), under a unique name, never opening an existing file.
  virtual TemporaryFile CreateTemporary(const std::string& name, std::size_t recordSize) = 0;
  // Renames `from` over `to`, replacing it in one step. An existing `to` keeps
  // its spelling, its mode, and its owner and group where they can be set; a
  // new one gets the upper-case spelling and the mode 0666 less the umask. A
  // symbolic link `to` stays, and the file it leads to is replaced. A missing
  // `from` fails with 2 naming `from`; any other failure names `to`.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // 5 when `name` exists and could not be replaced (read-only, a directory).
  virtual void CheckReplaceable(const std::string& name) = 0;
  virtual ReplaceWay HowToReplace(const std::string& /*name*/) { return ReplaceWay::kRename; }
  // Whether a file of that name is there (a look that changes nothing).
  virtual bool Exists(const std::string& name);
  // Takes the advisory lock of the directory for the rest of the run; 5 ("the
  // directory is in use by another run") when another run holds it.
  virtual void LockForRun() {}
  // Renames from1 over to1 and then from2 over to2, back to back, making both
  // durable together afterwards, so that the moment in which one is replaced and
  // the other is not stays as short as the file system allows. A failure throws
  // DosError naming to1 or to2, the one whose replacement failed; when it is
  // to2 and its new file was there, the first rename has been made. A new file
  // that is missing stops the pair before anything moved.
  // A file system that keeps a second link to to1's old file while the two
  // are renamed keeps it under LinkAsideName(from1), where whoever knows
  // from1 can remove what a crash left.
  virtual void RenameBoth(const std::string& from1, const std::string& to1,
                          const std::string& from2, const std::string& to2);
  // Removes a file; a missing file is not an error, a read-only one fails with 5.
  virtual void Remove(const std::string& name) = 0;
  // Free bytes on the file system of the current directory; 0 when unknown.
  virtual std::int64_t FreeSpace() = 0;

  // For the runs that only read the files (qvdata export and check):
  // Opens an existing file for reading only, so that nothing the run does can
  // change it: a read-only file opens as any other, anything but a regular
  // file (a directory, a device) fails with 5, and so does a write through it.
  virtual std::unique_ptr<RecordFile> OpenForReading(const std::string& name, std::size_t recordSize) {
    return Open(name, recordSize);
  }
  // The name as it stands in the directory (the spelling Open finds), or its
  // upper-case spelling when no file has it.
  virtual std::string SpellingOf(const std::string& name);
  // The names of every entry of the directory, sorted (a look that changes
  // nothing); a directory that cannot be listed fails with its DOS number.
  virtual std::vector<std::string> ListNames() { return {}; }
  // The temporary files of these programs beside the final target of `name`
  // when it is a symbolic link out of the directory (an interrupted
  // replacement leaves them there), as paths from the directory.
  virtual std::vector<std::string> TemporariesBesideTarget(const std::string& /*name*/) { return {}; }
  // The advisory lock of the directory shared with the other runs that only
  // read it: they may run side by side, never beside a run of LockForRun; 5
  // ("the directory is in use by another run") as for LockForRun.
  virtual void LockForReading() {}

  // Outputs: files a run writes at a path the user chose (qvdata's exports),
  // outside the DOS names above: a path relative to the directory (or
  // absolute), a byte file (record size 1) under its name exactly as given.
  // Failures are DosErrors naming the path as given.
  // Whether anything (a file, a folder, a link) is at `path`.
  virtual bool OutputExists(const std::string& path);
  // Whether what is at `path` (through a link) is a regular file, or nothing:
  // all an output may replace.
  virtual bool OutputReplaceable(const std::string& /*path*/) { return true; }
  // Makes the folder `path`; one that is there already is no error.
  virtual void MakeFolder(const std::string& path);
  // A new empty hidden file beside `path` (".<name>.XXXXXX"), created
  // exclusively under a name no file had, with the mode a new file of the
  // user gets, or with `replace` the mode, owner and group of the regular file
  // at `path`; `name` of the result is to pass to PlaceOutput and RemoveOutput.
  virtual TemporaryFile CreateOutput(const std::string& path, bool replace);
  // Renames the output temporary (written, flushed, closed) to `path` and
  // makes the rename durable, only while the temporary's name still leads to
  // the file CreateOutput made and, with `replace`, `path` is replaceable (5
  // otherwise). Without `replace` a file at `path` is not replaced: nothing
  // moves and the answer is false.
  virtual bool PlaceOutput(const std::string& temporary, const std::string& path, bool replace);
  // Removes an output temporary of the run's own; a missing one is no error.
  virtual void RemoveOutput(const std::string& temporary);
  // The path under which a library that opens files by name (SQLite, the
  // workbook writer) finds the output file `path`; empty when the files are
  // not on a disk.
  virtual std::string LocalPath(const std::string& /*path*/) { return {}; }
};

// Writes `data` (whole records) as the complete new content of `name`: through a
// temporary file beside it, flushed, closed, then renamed over the old file, so
// that a failure or a crash leaves either the old file or the new one, never a
// mix (see ReplaceWay for the two cases that are rewritten in place). On
// failure the temporary file is removed and the DosError names `name`.
void ReplaceWholeFile(FileSystem& fs, const std::string& name, std::size_t recordSize,
                      std::span<const std::uint8_t> data);

// Several files replaced together: every one is checked replaceable and every
// new content written and flushed before the first is replaced.
struct WholeFile {
  std::string name;
  std::size_t recordSize;
  std::span<const std::uint8_t> data;
};
void ReplaceWholeFiles(FileSystem& fs, std::span<const WholeFile> files);

// Puts the temporary file `temporary` (written, flushed and closed) in the place
// of `name` the way HowToReplace says: renamed over it, or copied over it in
// place and then removed.
void PutInPlace(FileSystem& fs, const std::string& temporary, const std::string& name);

// Writes `size` bytes over the file `name` in place, taking them from
// read(offset, part); the file ends up exactly `size` bytes long and flushed.
// Bytes beyond the old end are written first, so that a disk too full for
// them (101) leaves the file as it was.
void RewriteInPlace(FileSystem& fs, const std::string& name, std::uint64_t size,
                    const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& read);

// The marker between a replaced file's name and the unique part of its temporary files.
inline constexpr std::string_view kTemporaryMarker = ".~qv";
// Whether `name` has the form of a temporary file of these programs.
bool IsTemporaryName(std::string_view name);
// The name of the second link to the old file that RenameBoth keeps while it
// renames `from1` (a temporary file) over its target: that name with "old"
// behind it, itself of a temporary file's form.
std::string LinkAsideName(const std::string& from1);
// A name as a file that does not exist yet is created under it: in upper case,
// as DOS kept names (only the ASCII letters change).
std::string UpperCaseName(std::string name);

}  // namespace qv
