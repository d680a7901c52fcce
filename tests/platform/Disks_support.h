// The two file systems side by side for tests that hold for both: the real
// disk (a fresh directory, removed afterwards) and the in-memory twin, each
// with the same ways to lay out and inspect files behind the file system's back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv {

class Disk {
 public:
  using Bytes = std::vector<std::uint8_t>;
  virtual ~Disk() = default;
  virtual FileSystem& Fs() = 0;
  virtual void Put(const std::string& name, const Bytes& bytes) = 0;
  // The content of the file spelt exactly `name`, or nothing.
  virtual std::optional<Bytes> Get(const std::string& name) = 0;
  // The spellings of every file present, sorted.
  virtual std::vector<std::string> Names() = 0;
  virtual void SetReadOnly(const std::string& name) = 0;
  virtual void AddDirectory(const std::string& name) = 0;
};

class MemoryDisk : public Disk {
 public:
  FileSystem& Fs() override { return mem_; }
  void Put(const std::string& name, const Bytes& bytes) override { mem_.Put(name, bytes); }
  std::optional<Bytes> Get(const std::string& name) override;
  std::vector<std::string> Names() override { return mem_.Names(); }
  void SetReadOnly(const std::string& name) override { mem_.SetReadOnly(name); }
  void AddDirectory(const std::string& name) override { mem_.AddDirectory(name); }

 private:
  MemoryFileSystem mem_;
};

class RealDisk : public Disk {
 public:
  RealDisk();
  ~RealDisk() override;
  RealDisk(const RealDisk&) = delete;
  RealDisk& operator=(const RealDisk&) = delete;
  FileSystem& Fs() override { return *posix_; }
  void Put(const std::string& name, const Bytes& bytes) override;
  std::optional<Bytes> Get(const std::string& name) override;
  std::vector<std::string> Names() override;
  void SetReadOnly(const std::string& name) override;
  void AddDirectory(const std::string& name) override;
  PosixFileSystem& Posix() { return *posix_; }
  const std::string& Directory() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<PosixFileSystem> posix_;
};

// `n` bytes of a pattern that differs with `seed`.
Disk::Bytes Pattern(std::size_t n, std::uint8_t seed);

// The DOS error number of whatever `action` throws, or 0.
int ErrorOf(const std::function<void()>& action);

// A named way to make a fresh, empty disk, for parameterised tests.
struct DiskKind {
  std::string name;
  std::function<std::unique_ptr<Disk>()> make;
};
std::vector<DiskKind> BothDisks();
inline void PrintTo(const DiskKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace qv
