// Export: the chosen databases out of their binary files, one row per property, in a format of ExportFormats.
#include "qvdata/Export.h"


#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/ConfigRecord.h"
#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "common/Journal.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/OutputFile.h"
#include "qvdata/Progress.h"
#include "qvdata/PropertyReader.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

void Warn(std::FILE* out, const Finding& f, ExportResult& result) {
  std::fprintf(out, "qvdata: warning: %s\n", FormatFinding(f).c_str());
  ++result.Warnings;
}

void WarnAll(std::FILE* out, std::vector<Finding>& findings, ExportResult& result) {
  for (const Finding& f : findings) Warn(out, f, result);
  findings.clear();
}

// The properties of a chunk: read in order by the export's thread, turned
// into the text of their rows on worker threads, handed to the writer in
// order by the export's thread again.
constexpr std::size_t kChunkProperties = 64;

struct ChunkProperty {
  IndexRecord Index;
  MainRecord Main;
  CommentRecord Comment;
  bool HasIndex = false, HasMain = false, HasComment = false;
  bool Skipped = false;            // a deleted property left out
  std::vector<Finding> Findings;   // what reading it met, reported before its row
};

struct Chunk {
  std::vector<ChunkProperty> Properties = std::vector<ChunkProperty>(kChunkProperties);
  std::size_t Count = 0;
  RowContext Context;
  const RowWriter* Writer = nullptr;
  // The rows one after another, Ends[i] where property i's ends.
  std::vector<char> Texts;
  std::array<std::size_t, kChunkProperties> Ends{};
  std::exception_ptr ComposeError;  // a row that could not be made
  std::exception_ptr ReadError;     // what stopped the reading after the Count properties
  bool Done = false;
};

// Makes the rows of a chunk from its records; `row` is room for one.
void Compose(Chunk& c, std::vector<FieldValue>& row) {
  try {
    std::size_t used = 0;
    for (std::size_t i = 0; i < c.Count; ++i) {
      const ChunkProperty& p = c.Properties[i];
      if (!p.Skipped) {
        const PropertyParts parts{p.HasIndex ? &p.Index : nullptr, p.HasMain ? &p.Main : nullptr,
                                  p.HasComment ? &p.Comment : nullptr};
        FillPropertyRow(parts, c.Context, row);
        const std::size_t room = c.Writer->TextRoom(row);
        if (c.Texts.size() - used < room) c.Texts.resize(std::max(used + room, 2 * c.Texts.size()));
        used = static_cast<std::size_t>(c.Writer->ComposeText(row, c.Texts.data() + used) - c.Texts.data());
      }
      c.Ends[i] = used;
    }
  } catch (...) {
    c.ComposeError = std::current_exception();
  }
}

// The worker threads and the chunks in flight between them and the export's
// thread: a fixed number, so that the memory an export takes does not grow
// with the databases. Without workers (a single processor) a chunk is
// composed where it is handed over.
class ComposeWorkers {
 public:
  ComposeWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    const std::size_t threads = processors > 1 ? std::min<std::size_t>(processors - 1, 3) : 0;
    chunks_.resize(threads == 0 ? 1 : 2 * threads + 2);
    if (threads == 0) return;
    // The signals the export watches come to its own thread only, so that
    // they interrupt its writes as before.
    const SignalsBlockedForNewThreads blocked;
    try {
      for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~ComposeWorkers() { Stop(); }
  ComposeWorkers(const ComposeWorkers&) = delete;
  ComposeWorkers& operator=(const ComposeWorkers&) = delete;

  std::size_t Slots() const { return chunks_.size(); }
  // Chunk n of the sequence; free to fill once the one Slots() before it was taken back.
  Chunk& Slot(std::size_t n) { return chunks_[n % chunks_.size()]; }

  void Submit(std::size_t n) {
    Chunk& c = Slot(n);
    if (threads_.empty()) {
      Compose(c, scratch_);
      c.Done = true;
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      c.Done = false;
      queue_.push_back(&c);
    }
    work_.notify_one();
  }

  // Chunk n, once composed.
  Chunk& Take(std::size_t n) {
    Chunk& c = Slot(n);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return c.Done; });
    return c;
  }

 private:
  void Work() {
    std::vector<FieldValue> scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped, nothing left
      Chunk& c = *queue_.front();
      queue_.pop_front();
      lock.unlock();
      Compose(c, scratch);
      lock.lock();
      c.Done = true;
      done_.notify_all();
    }
  }

  // Every chunk handed over is composed before the threads end.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<Chunk> chunks_;
  std::vector<std::thread> threads_;
  std::vector<FieldValue> scratch_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Chunk*> queue_;
  bool stop_ = false;
};

// Reads up to kChunkProperties properties from `next` on into `c`; a
// failure to read stops the chunk there, to be reported after its rows.
void ReadChunk(PropertyReader& reader, std::uint64_t& next, const ExportOptions& options, Chunk& c) {
  PropertyParts parts;
  c.Count = 0;
  c.ComposeError = nullptr;
  c.ReadError = nullptr;
  try {
    for (; c.Count < kChunkProperties && next < reader.PropertyCount(); ++c.Count, ++next) {
      ChunkProperty& p = c.Properties[c.Count];
      p.Findings.clear();
      reader.Read(next, parts, p.Findings);
      p.HasIndex = parts.Index != nullptr;
      p.HasMain = parts.Main != nullptr;
      p.HasComment = parts.Comment != nullptr;
      if (p.HasIndex) p.Index = *parts.Index;
      if (p.HasMain) p.Main = *parts.Main;
      if (p.HasComment) p.Comment = *parts.Comment;
      p.Skipped = options.SkipDeleted && p.HasIndex && p.Index.Deleted != 0;
    }
  } catch (...) {
    c.ReadError = std::current_exception();
  }
}

// Writes every property of `reader` to `writer`: each property's warnings,
// then its row, in the order of the records.
void ExportDatabase(PropertyReader& reader, const RowContext& context, const ExportOptions& options,
                    RowWriter& writer, std::FILE* warnings, ExportResult& result, Progress& progress,
                    std::uint64_t& done, std::optional<ComposeWorkers>& pool) {
  std::vector<Finding> findings = reader.FileFindings();
  WarnAll(warnings, findings, result);
  writer.BeginTable(reader.Database());
  const std::string label(DatabaseKey(reader.Database()));
  if (!writer.ComposesText()) {
    // A writer of rows (SQLite, the workbook, the SQL script) is given them
    // one by one as they are read. SQLite's time is its own: rows made on
    // other threads and handed to it made its export slower, not faster.
    std::vector<FieldValue> row;
    PropertyParts parts;
    for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
      // A signal ends the export between two rows, its temporary output removed.
      SignalWatch::EndIfArrived();
      reader.Read(k, parts, findings);
      if (!findings.empty()) WarnAll(warnings, findings, result);
      progress.Advance(++done, label);
      if (options.SkipDeleted && parts.Index != nullptr && parts.Index->Deleted != 0) continue;
      FillPropertyRow(parts, context, row);
      writer.WriteRow(row);
      ++result.Rows;
    }
    writer.EndTable();
    return;
  }
  // Started with the first database of a writer of text rows.
  if (!pool) pool.emplace();
  ComposeWorkers& workers = *pool;
  std::uint64_t next = 0;
  std::size_t submitted = 0, taken = 0;
  // However this ends, no worker is left composing for a writer that is gone.
  struct Drain {
    ComposeWorkers& workers;
    const std::size_t& submitted;
    std::size_t& taken;
    ~Drain() {
      for (; taken < submitted; ++taken) workers.Take(taken);
    }
  } drain{workers, submitted, taken};
  bool readFailed = false;
  for (;;) {
    while (!readFailed && submitted - taken < workers.Slots() && next < reader.PropertyCount()) {
      Chunk& c = workers.Slot(submitted);
      ReadChunk(reader, next, options, c);
      c.Context = context;
      c.Writer = &writer;
      readFailed = c.ReadError != nullptr;
      workers.Submit(submitted++);
    }
    if (taken == submitted) break;
    Chunk& c = workers.Take(taken++);
    if (c.ComposeError) std::rethrow_exception(c.ComposeError);
    std::size_t handed = 0;  // of the chunk's text
    for (std::size_t i = 0; i < c.Count; ++i) {
      // A signal ends the export between two rows, its temporary output removed.
      SignalWatch::EndIfArrived();
      ChunkProperty& p = c.Properties[i];
      if (!p.Findings.empty()) {
        const std::size_t begin = i == 0 ? 0 : c.Ends[i - 1];
        if (begin > handed) writer.WriteText(std::string_view(c.Texts.data() + handed, begin - handed));
        handed = begin;
        WarnAll(warnings, p.Findings, result);
      }
      progress.Advance(++done, label);
      if (p.Skipped) continue;
      ++result.Rows;
    }
    const std::size_t end = c.Count == 0 ? 0 : c.Ends[c.Count - 1];
    if (end > handed) writer.WriteText(std::string_view(c.Texts.data() + handed, end - handed));
    if (c.ReadError) {
      // Not before the signal check the next row would have had.
      SignalWatch::EndIfArrived();
      std::rethrow_exception(c.ReadError);
    }
  }
  writer.EndTable();
}

// Writes every chosen database, then the district names and the
// configuration, to one output.
void ExportAll(const std::vector<std::unique_ptr<PropertyReader>>& readers, RowContext& context,
               const ExportOptions& options, RowWriter& writer, std::FILE* warnings, ExportResult& result,
               Progress& progress, std::uint64_t& done, const std::optional<DistrictNameList>& districts,
               const ConfigRecord& config, std::optional<ComposeWorkers>& workers) {
  for (const auto& r : readers) {
    context.Database = r->Database();
    ExportDatabase(*r, context, options, writer, warnings, result, progress, done, workers);
  }
  writer.WriteDistricts(districts);
  writer.WriteConfig(config);
  writer.Finish();
}

// The file of one database in the folder of a format that writes one per database.
std::string DatabasePath(const std::string& folder, DatabaseNo db, const ExportFormat& format) {
  return folder + "/" + std::string(DatabaseKey(db)) + "." + std::string(format.Extension);
}

// An output is put in place only when no signal came while it was written.
void Commit(OutputFile& out) {
  SignalWatch::EndIfArrived();
  out.Commit();
}

ExportResult Export(FileSystem& fs, const ExportOptions& options, std::FILE* warnings, bool showProgress) {
  const ExportFormat* found = FindExportFormat(options.Format);
  if (found == nullptr) throw std::invalid_argument("no export format " + options.Format);
  const ExportFormat& format = *found;
  const bool perDatabase = format.Layout == OutputLayout::FilePerDatabase;
  const std::string output = options.Output.value_or(DefaultOutput(format, options.Databases.size()));
  const bool toStdout = output == "-";
  if (toStdout && !format.StandardOutput)
    throw std::invalid_argument(std::string(format.Name) + " needs a file, not standard output");
  if (perDatabase && toStdout && options.Databases.size() != 1)
    throw std::invalid_argument(std::string(format.Name) + " to standard output takes one database");

  // Another run may be writing the files, and an interrupted conversion or
  // import leaves them half in the old form: neither is exported.
  fs.LockForReading();
  if (fs.Exists(kJournalFileName)) {
    throw DosError(kAccessDenied, fs.SpellingOf(kJournalFileName),
                   "an interrupted conversion or import must first be finished by starting qvsetup or qvtest");
  }
  const ConfigRecord config = ReadConfig(fs);
  const std::optional<DistrictNameList> districts = ReadDistrictNames(fs);

  // Every source is opened before any output is made, so that a missing file
  // leaves no output behind.
  std::vector<std::unique_ptr<PropertyReader>> readers;
  std::uint64_t total = 0;
  for (DatabaseNo db : options.Databases) {
    readers.push_back(std::make_unique<PropertyReader>(fs, db));
    total += readers.back()->PropertyCount();
  }

  ExportResult result;
  Progress progress(stderr, showProgress, total);
  std::uint64_t done = 0;
  RowContext context;
  context.European = config.IsEuropean();
  context.Metric = config.IsMetric();
  context.DistrictNames = districts ? &*districts : nullptr;
  std::optional<ComposeWorkers> workers;

  if (perDatabase) {
    if (!toStdout) {
      for (const auto& r : readers) CheckOutputFree(fs, DatabasePath(output, r->Database(), format), options.Force);
      fs.MakeFolder(output);
    }
    for (const auto& r : readers) {
      OutputFile out(fs, toStdout ? "-" : DatabasePath(output, r->Database(), format), options.Force);
      std::unique_ptr<RowWriter> writer = format.MakeWriter(out, options);
      context.Database = r->Database();
      ExportDatabase(*r, context, options, *writer, warnings, result, progress, done, workers);
      writer->Finish();
      writer.reset();
      Commit(out);
    }
  } else {
    OutputFile out(fs, output, options.Force);
    std::unique_ptr<RowWriter> writer = format.MakeWriter(out, options);
    ExportAll(readers, context, options, *writer, warnings, result, progress, done, districts, config, workers);
    // A writer that writes by name has closed its file; none holds the output past here.
    writer.reset();
    Commit(out);
  }
  progress.Done();
  return result;
}

}  // namespace

ExportResult RunExport(const std::string& directory, const ExportOptions& options, std::FILE* warnings,
                       bool showProgress) {
  PosixFileSystem fs(directory);
  return RunExport(fs, options, warnings, showProgress);
}

ExportResult RunExport(FileSystem& fs, const ExportOptions& options, std::FILE* warnings, bool showProgress) {
  // From here a signal does not end the program at once: the export notes it
  // and ends between two rows, so that its temporary output is removed first.
  const SignalWatch watch;
  try {
    // A signal that comes while the last output is put in place finds the
    // work done: the export ends normally, its output complete, rather than
    // by the signal with the output there all the same. Before that, each
    // commit ends the run by a signal that came first.
    return Export(fs, options, warnings, showProgress);
  } catch (...) {
    // A write the signal interrupted (to a pipe) failed for that reason.
    SignalWatch::EndIfArrived();
    throw;
  }
}

}  // namespace qv
