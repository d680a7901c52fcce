// OutputFile: an export's output written to a temporary file through the FileSystem and put in place whole.
#include "qvdata/OutputFile.h"

#include <stdio.h>

#include <cerrno>
#include <new>
#include <span>

#include "platform/DosError.h"
#include "platform/RunEnd.h"

namespace qv {

namespace {

bool IsStandardOutput(const std::string& path) { return path == "-"; }

// How much of a long output is written before the disk is asked to start on it.
constexpr std::uint64_t kFlushStep = std::uint64_t{4} << 20;

// The failure of the last write of an output's stream, for the writer that
// saw its fwrite come short (stdio tells it no more than that).
struct LastFailure {
  std::string path;
  std::exception_ptr error;
};
thread_local LastFailure tLastFailure;

}  // namespace

void CheckOutputFree(FileSystem& fs, const std::string& path, bool replace) {
  if (IsStandardOutput(path)) return;
  if (!replace && fs.OutputExists(path)) throw OutputExists(path);
  // What --force may replace: a regular file (or a link to one), never a
  // device, a pipe or a directory, which a regular file would take the place of.
  if (replace && !fs.OutputReplaceable(path))
    throw DosError(kAccessDenied, path, "not a regular file (--force replaces regular files only)");
}

void WriteFailed(const std::string& path) {
  if (IsStandardOutput(path)) throw OutputLost();
  if (tLastFailure.error && tLastFailure.path == path) {
    const std::exception_ptr error = tLastFailure.error;
    tLastFailure = {};
    std::rethrow_exception(error);
  }
  throw DosError(kDiskWriteError, path);
}

OutputFile::OutputFile(FileSystem& fs, std::string path, bool replace)
    : fs_(fs), path_(std::move(path)), replace_(replace) {
  if (IsStandardOutput(path_)) {
    stream_ = stdout;
    return;
  }
  CheckOutputFree(fs_, path_, replace_);
  TemporaryFile t = fs_.CreateOutput(path_, replace_);
  temp_ = std::move(t.name);
  file_ = std::move(t.file);
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr && stream_ != stdout) {
    abandoned_ = true;  // what the buffer still holds goes nowhere
    std::fclose(stream_);
  }
  file_.reset();
  if (!committed_ && !temp_.empty()) {
    try {
      fs_.RemoveOutput(temp_);
    } catch (const DosError&) {
      // Nothing more can be done here; `qvdata check` does not know the name either.
    }
  }
}

std::string OutputFile::TemporaryPath() const {
  if (temp_.empty()) return {};
  std::string path = fs_.LocalPath(temp_);
  if (path.empty()) throw std::logic_error("the output " + path_ + " has no path on this file system");
  return path;
}

std::string OutputFile::DescriptorPath() const {
  std::string viaDescriptor = file_ ? file_->DescriptorPath() : std::string();
  return viaDescriptor.empty() ? TemporaryPath() : viaDescriptor;
}

ssize_t OutputFile::WriteThrough(void* self, const char* data, std::size_t size) {
  auto& out = *static_cast<OutputFile*>(self);
  if (out.abandoned_) return static_cast<ssize_t>(size);
  try {
    out.file_->WriteRecords(out.written_, std::span(reinterpret_cast<const std::uint8_t*>(data), size));
    out.written_ += size;
    // The disk starts on every whole step written, while the export goes
    // on: the flush at the commit then waits for the last step only.
    const std::uint64_t steps = out.written_ / kFlushStep * kFlushStep;
    if (steps > out.started_) {
      out.file_->StartFlush();
      out.started_ = steps;
    }
    return static_cast<ssize_t>(size);
  } catch (const DosError& e) {
    // The report names the output, not its hidden temporary.
    out.failure_ = std::make_exception_ptr(DosError(e.Code(), out.path_));
  } catch (...) {
    out.failure_ = std::current_exception();
  }
  tLastFailure = {out.path_, out.failure_};
  errno = EIO;
  return 0;  // stdio takes a short count as the failure
}

std::FILE* OutputFile::Stream() {
  if (stream_ == nullptr) {
    cookie_io_functions_t io{};
    io.write = &OutputFile::WriteThrough;
    stream_ = ::fopencookie(this, "wb", io);
    if (stream_ == nullptr) throw std::bad_alloc();
    // Large writes: the export streams many megabytes.
    std::setvbuf(stream_, nullptr, _IOFBF, std::size_t{1} << 20);
  }
  return stream_;
}

void OutputFile::Fail() {
  if (failure_) {
    tLastFailure = {};
    std::rethrow_exception(failure_);
  }
  throw DosError(kDiskWriteError, path_);
}

void OutputFile::Commit() {
  if (IsStandardOutput(path_)) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) throw OutputLost();
    committed_ = true;
    return;
  }
  if (stream_ != nullptr) {
    const bool bad = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
    if (bad) Fail();
    std::fclose(stream_);
    stream_ = nullptr;
  }
  try {
    file_->Flush();
    file_->Close();
  } catch (const DosError& e) {
    throw DosError(e.Code(), path_);
  }
  file_.reset();
  // Without --force an output that appeared meanwhile is not replaced either.
  bool placed = false;
  try {
    placed = fs_.PlaceOutput(temp_, path_, replace_);
  } catch (const DosError& e) {
    if (e.File() == path_) throw;  // with its reason
    throw DosError(e.Code(), path_);
  }
  if (!placed) throw OutputExists(path_);
  committed_ = true;
}

}  // namespace qv
