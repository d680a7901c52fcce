// FileSystem: DOS-style files of fixed-size records in the current directory.
// Names carry no directory and are matched without regard to case (an existing
// rentmain.dta, RENTMAIN.DTA or Rentmain.dta is the same file); a file that does
// not exist yet is created under the upper-case spelling of the name. Every
// failure throws DosError with the DOS error number, right where it happened.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  // Bulk forms of Read and Write for work over whole files: the records from k
  // on, as many as `out` / `in` holds (a multiple of RecordSize), in one request
  // where the file system allows it. The same errors as Read (100) and Write
  // (101); after a failure an unknown part of the records may have been moved.
  virtual void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out);
  virtual void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in);
  virtual void Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading and writing (a read-only file fails with 5).
  virtual std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) = 0;
  // Creates a file, or truncates the existing one of that name to nothing.
  virtual std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) = 0;
  // Renames `from` over `to`, replacing it in one step. An existing `to` keeps
  // its spelling; otherwise the new name is the upper-case spelling. A missing
  // `from` fails with 2 naming `from`; any other failure names `to`.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Renames from1 over to1 and then from2 over to2, back to back, making both
  // durable together afterwards, so that the moment in which one is replaced and
  // the other is not stays as short as the file system allows. A failure throws
  // DosError naming to1 or to2, the one whose replacement failed; when it is
  // to2, the first rename has been made.
  virtual void RenameBoth(const std::string& from1, const std::string& to1,
                          const std::string& from2, const std::string& to2);
  // Removes a file; a missing file is not an error, a read-only one fails with 5.
  virtual void Remove(const std::string& name) = 0;
  // Free bytes on the file system of the current directory; 0 when unknown.
  virtual std::int64_t FreeSpace() = 0;
};

// Writes `data` (whole records) as the complete new content of `name`: through a
// temporary file beside it, flushed, then renamed over the old file, so that a
// failure or a crash leaves either the old file or the new one, never a mix.
// On failure the temporary file is removed and the DosError is rethrown.
void ReplaceWholeFile(FileSystem& fs, const std::string& name, std::size_t recordSize,
                      std::span<const std::uint8_t> data);

// The name of the temporary file that replaces `name`.
std::string TemporaryNameFor(const std::string& name);
// The name of the second link that keeps the old file of a RenameBoth while
// its two renames are made.
std::string KeptNameFor(const std::string& name);

}  // namespace qv
