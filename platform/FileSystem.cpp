// FileSystem: the whole-file replacements and the defaults every file system shares.
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/DosError.h"
#include "platform/SignalDeferral.h"

namespace qv {

namespace {

// Bytes moved per request when a file is copied over another in place.
constexpr std::uint64_t kCopyChunkBytes = std::uint64_t{1} << 20;

void RemoveQuietly(FileSystem& fs, const std::string& name) {
  try {
    fs.Remove(name);
  } catch (const DosError&) {
  }
}

}  // namespace

void RecordFile::ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) {
  const std::size_t size = RecordSize();
  for (std::size_t off = 0; off + size <= out.size(); off += size, ++k) Read(k, out.subspan(off, size));
}

void RecordFile::WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) {
  const std::size_t size = RecordSize();
  for (std::size_t off = 0; off + size <= in.size(); off += size, ++k) Write(k, in.subspan(off, size));
}

void FileSystem::RenameBoth(const std::string& from1, const std::string& to1,
                            const std::string& from2, const std::string& to2) {
  // Both new files must be there before either replaces its old one.
  if (!Exists(from1)) throw DosError(kFileNotFound, to1);
  if (!Exists(from2)) throw DosError(kFileNotFound, to2);
  try {
    Rename(from1, to1);
  } catch (const DosError& e) {
    throw DosError(e.Code(), to1);
  }
  try {
    Rename(from2, to2);
  } catch (const DosError& e) {
    throw DosError(e.Code(), to2);
  }
}

bool FileSystem::Exists(const std::string& name) {
  try {
    Open(name, 1)->Close();
    return true;
  } catch (const DosError& e) {
    return e.Code() != kFileNotFound && e.Code() != kPathNotFound;
  }
}

std::string FileSystem::SpellingOf(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// A file system without outputs (the test doubles of other runs) refuses them.
bool FileSystem::OutputExists(const std::string& /*path*/) { return false; }
void FileSystem::MakeFolder(const std::string& path) { throw DosError(kAccessDenied, path); }
TemporaryFile FileSystem::CreateOutput(const std::string& path, bool /*replace*/) {
  throw DosError(kAccessDenied, path);
}
bool FileSystem::PlaceOutput(const std::string& /*temporary*/, const std::string& path, bool /*replace*/) {
  throw DosError(kAccessDenied, path);
}
void FileSystem::RemoveOutput(const std::string& /*temporary*/) {}

bool IsTemporaryName(std::string_view name) {
  const auto at = name.rfind(kTemporaryMarker);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view unique = name.substr(at + kTemporaryMarker.size());
  return !unique.empty() && std::all_of(unique.begin(), unique.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

std::string LinkAsideName(const std::string& from1) { return from1 + "old"; }

void RewriteInPlace(FileSystem& fs, const std::string& name, std::uint64_t size,
                    const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& read) {
  auto file = fs.Open(name, 1);
  const std::uint64_t old = file->RecordCount();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kCopyChunkBytes, std::max<std::uint64_t>(size, 1))));
  auto copy = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at < to;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at));
      std::span<std::uint8_t> part(buffer.data(), n);
      read(at, part);
      file->WriteRecords(at, part);
      at += n;
    }
  };
  if (size > old) {
    try {
      copy(old, size);
    } catch (const DosError&) {
      // What did not fit goes again; the old contents were not touched.
      try {
        file->Truncate(old);
      } catch (const DosError&) {
      }
      throw;
    }
  }
  copy(0, std::min(old, size));
  file->Truncate(size);
  file->Flush();
  file->Close();
}

void PutInPlace(FileSystem& fs, const std::string& temporary, const std::string& name) {
  if (fs.HowToReplace(name) == ReplaceWay::kRename) {
    fs.Rename(temporary, name);
    return;
  }
  // The other links of the file keep seeing it: its contents are rewritten
  // from the temporary copy, which stays until they are durable.
  auto source = fs.Open(temporary, 1);
  RewriteInPlace(fs, name, source->RecordCount(),
                 [&](std::uint64_t at, std::span<std::uint8_t> part) { source->ReadRecords(at, part); });
  source->Close();
  fs.Remove(temporary);
}

void ReplaceWholeFiles(FileSystem& fs, std::span<const WholeFile> files) {
  const FileStep step;
  std::vector<std::string> temporaries;
  const WholeFile* current = nullptr;
  try {
    for (const WholeFile& f : files) {
      current = &f;
      fs.CheckReplaceable(f.name);
    }
    for (const WholeFile& f : files) {
      current = &f;
      if (fs.HowToReplace(f.name) == ReplaceWay::kRewrite) {
        temporaries.emplace_back();
        continue;
      }
      TemporaryFile t = fs.CreateTemporary(f.name, f.recordSize);
      temporaries.push_back(t.name);
      const std::size_t whole = f.data.size() - f.data.size() % f.recordSize;
      std::uint64_t k = 0;
      for (std::size_t off = 0; off < whole; off += f.recordSize, ++k)
        t.file->Write(k, f.data.subspan(off, f.recordSize));
      // The new contents are on the disk before they take the old file's
      // place: flush, close, and only then the rename.
      t.file->Flush();
      t.file->Close();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const WholeFile& f = files[i];
      current = &f;
      if (temporaries[i].empty()) {
        const std::size_t whole = f.data.size() - f.data.size() % f.recordSize;
        RewriteInPlace(fs, f.name, whole, [&](std::uint64_t at, std::span<std::uint8_t> part) {
          std::copy_n(f.data.begin() + static_cast<std::ptrdiff_t>(at), part.size(), part.begin());
        });
      } else {
        PutInPlace(fs, temporaries[i], f.name);
      }
      temporaries[i].clear();
    }
  } catch (const DosError& e) {
    for (const std::string& t : temporaries)
      if (!t.empty()) RemoveQuietly(fs, t);
    // The report names the file the user knows, not the temporary one.
    throw DosError(e.Code(), current ? current->name : e.File());
  }
}

void ReplaceWholeFile(FileSystem& fs, const std::string& name, std::size_t recordSize,
                      std::span<const std::uint8_t> data) {
  const WholeFile file{name, recordSize, data};
  ReplaceWholeFiles(fs, std::span(&file, 1));
}

std::string UpperCaseName(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

}  // namespace qv
