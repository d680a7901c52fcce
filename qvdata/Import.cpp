// Import: a database's three files built from rows in the form qvdata export writes them.
#include "qvdata/Import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DosError.h"
#include "common/Journal.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"
#include "qvdata/ImportChecks.h"
#include "qvdata/ImportDatabase.h"
#include "qvdata/InputEncoding.h"
#include "qvdata/Progress.h"
#include "qvdata/RefusalDigest.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

// The input file, or standard input for "-".
class InputFile {
 public:
  explicit InputFile(const std::string& path) : path_(path) {
    if (path == "-") {
      file_ = stdin;
    } else {
      file_ = std::fopen(path.c_str(), "rb");
      if (file_ == nullptr) throw DosError(DosCodeForErrno(errno), path);
      owned_ = true;
    }
    struct stat st {};
    if (::fstat(::fileno(file_), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        if (owned_) std::fclose(file_);
        throw DosError(kAccessDenied, path);
      }
      if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    }
  }
  ~InputFile() {
    if (owned_) std::fclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* Stream() const { return file_; }
  const std::string& Name() const { return path_; }
  // The size of a regular file, else 0 (a pipe has none to show progress against).
  std::uint64_t Size() const { return size_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::uint64_t size_ = 0;
};

// The generator's names in upper case, as a new file is made and as the
// reports name the files.
DatabaseFiles ImportFileNames(DatabaseNo db) {
  DatabaseFiles names = GeneratorFileNames(db);
  for (std::string* name : {&names.main, &names.index, &names.comment})
    for (char& c : *name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return names;
}

// Rows in the order they were read, copied out of the reader so that other
// threads can check them while the next ones are read.
constexpr std::size_t kBatchRows = 256;

struct CheckedRow {
  std::uint64_t line = 0;
  bool sheetRow = false;
  std::int16_t self = 0;       // the property it makes, as BuildProperty takes it
  std::uint64_t bytesRead = 0;  // of the input, once it was read
  std::vector<Finding> before;  // what the reading refused before it
  RowOutcome outcome = RowOutcome::Refused;
  ImportedProperty property;
  std::vector<Finding> refusals, warnings;
};

class RowBatch {
 public:
  std::size_t Count() const { return count_; }
  CheckedRow& Row(std::size_t i) { return rows_[i]; }

  void Clear() {
    count_ = 0;
    text_.clear();
    cells_.clear();
    error_ = nullptr;
  }

  // A copy of `row`, with the findings of the reading before it (taken).
  void Add(const ImportRow& row, std::int16_t self, std::uint64_t bytesRead, std::vector<Finding>& before) {
    if (rows_.size() == count_) rows_.emplace_back();
    CheckedRow& c = rows_[count_++];
    c.line = row.Line;
    c.sheetRow = row.SheetRow;
    c.self = self;
    c.bytesRead = bytesRead;
    c.before.clear();
    c.before.swap(before);
    c.refusals.clear();
    c.warnings.clear();
    const std::size_t columns = PropertyColumns().size();
    const std::size_t given = std::min(columns, row.Cells.size());
    const std::size_t first = cells_.size();
    cells_.resize(first + columns, Cell{0, kAbsent});
    Cell* cells = cells_.data() + first;
    if (!row.Span.empty()) {
      // The cells lie in one span of bytes: copied at once.
      const std::size_t base = text_.size();
      text_.append(row.Span);
      for (std::size_t i = 0; i < given; ++i) {
        const std::optional<std::string_view>& cell = row.Cells[i];
        if (cell) cells[i] = Cell{base + static_cast<std::size_t>(cell->data() - row.Span.data()), cell->size()};
      }
      return;
    }
    for (std::size_t i = 0; i < given; ++i) {
      const std::optional<std::string_view>& cell = row.Cells[i];
      if (!cell) continue;
      cells[i] = Cell{text_.size(), cell->size()};
      text_.append(*cell);
    }
  }

  // Every row checked and made into its records.
  void Check(const ImportContext& context) noexcept {
    try {
      const std::size_t columns = PropertyColumns().size();
      ImportRow row;
      row.Cells.resize(columns);
      for (std::size_t r = 0; r < count_; ++r) {
        CheckedRow& c = rows_[r];
        row.Line = c.line;
        row.SheetRow = c.sheetRow;
        for (std::size_t i = 0; i < columns; ++i) {
          const Cell& cell = cells_[r * columns + i];
          row.Cells[i] = cell.size == kAbsent ? std::nullopt
                                              : std::optional<std::string_view>(std::in_place, text_.data() + cell.at, cell.size);
        }
        c.outcome = BuildProperty(row, c.self, context, c.property, c.refusals, c.warnings);
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  // What the check threw, for the thread that reports the rows.
  void RethrowError() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  struct Cell {
    std::size_t at, size;
  };
  std::vector<CheckedRow> rows_;
  std::size_t count_ = 0;
  std::string text_;          // the cells' bytes
  std::vector<Cell> cells_;   // each row's cells, a column each
  std::exception_ptr error_;
};

// Threads that check batches of rows while the reading goes on. Signals are
// left to the thread that reads and writes: the checking threads block them.
class CheckThreads {
 public:
  CheckThreads(const ImportContext& context, unsigned count) : context_(context) {
    const SignalsBlockedForNewThreads blocked;
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the rows are then checked where they are read.
    }
  }
  ~CheckThreads() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  CheckThreads(const CheckThreads&) = delete;
  CheckThreads& operator=(const CheckThreads&) = delete;

  // How many batches may be on their way at once.
  std::size_t Depth() const { return 2 * threads_.size() + 1; }

  void Start(RowBatch* batch) {
    if (threads_.empty()) {
      batch->Check(context_);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(batch);
    }
    work_.notify_one();
  }
  // Waits until `batch` is checked.
  void Wait(RowBatch* batch) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return std::find(checked_.begin(), checked_.end(), batch) != checked_.end(); });
    checked_.erase(std::find(checked_.begin(), checked_.end(), batch));
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      RowBatch* batch = queue_.front();
      queue_.pop_front();
      lock.unlock();
      batch->Check(context_);
      lock.lock();
      checked_.push_back(batch);
      done_.notify_all();
    }
  }

  const ImportContext& context_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<RowBatch*> queue_;
  std::vector<RowBatch*> checked_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Threads to check rows on besides the one that reads them.
unsigned CheckThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

// The findings the digest shows now; the others it sums up at the end.
void Report(std::FILE* out, const char* kind, const std::vector<Finding>& findings, RefusalDigest& digest) {
  for (const Finding& f : findings)
    if (digest.Show(f)) std::fprintf(out, "qvdata: %s: %s\n", kind, FormatFinding(f).c_str());
}

}  // namespace

ImportResult RunImport(const std::string& directory, const ImportOptions& options, std::FILE* messages,
                       bool showProgress, FileSystem* files) {
  if (files != nullptr) return RunImport(*files, options, messages, showProgress);
  PosixFileSystem disk(directory);
  return RunImport(disk, options, messages, showProgress);
}

ImportResult RunImport(FileSystem& fs, const ImportOptions& options, std::FILE* messages, bool showProgress) {
  // The directory is this run's alone until it ends, and a replacement a
  // crash interrupted is finished before anything is read.
  fs.LockForRun();
  FinishInterruptedWork(fs, [&](const std::string& line) { std::fprintf(messages, "qvdata: %s\n", line.c_str()); });

  ImportContext context;
  context.Database = options.Database;
  context.Config = ReadConfig(fs);
  context.Districts = ReadDistrictNames(fs);

  const DatabaseFiles names = ImportFileNames(options.Database);
  if (!options.Replace) {
    const std::uint64_t stored = StoredProperties(fs, names);
    if (stored > 0) throw DatabaseExists(fs.SpellingOf(names.main), stored);
  }

  InputFile input(options.Input);
  std::unique_ptr<Utf8Input> converted;  // the input read as UTF-8 through iconv
  if (!options.Encoding.empty()) converted = std::make_unique<Utf8Input>(input.Stream(), options.Encoding);
  std::unique_ptr<RowSource> rows = OpenRowSource(options.Format, converted ? converted->Stream() : input.Stream(),
                                                  input.Name(), options.Database, options.Csv);
  // A signal from here on ends the import with its temporary files removed.
  const SignalWatch watch;
  const auto endIfSignalled = [] { SignalWatch::EndIfArrived(); };
  ImportedDatabase database(fs, context.Config, options.Database, names);

  ImportResult result;
  Progress progress(stderr, showProgress, input.Size());
  const std::string label(DatabaseKey(options.Database));
  ImportRow row;
  std::vector<Finding> refusals, warnings;
  // Many findings of one kind are summed up.
  const bool workbook = options.Format == ImportFormat::Xlsx;
  RefusalDigest refused(workbook), warned(workbook);
  auto report = [&] {
    if (warnings.empty() && refusals.empty()) return;
    progress.Done();  // a message takes the bar's line; the bar comes back below it
    Report(messages, "refused", refusals, refused);
    result.Refusals += refusals.size();
    Report(messages, options.Strict ? "refused" : "warning", warnings, options.Strict ? refused : warned);
    (options.Strict ? result.Refusals : result.Warnings) += warnings.size();
    warnings.clear();
    refusals.clear();
  };
  std::uint64_t k = 0;  // the number of the next property
  std::uint64_t rowsRead = 0;
  // A checked row, in the order of the input: reported, and its records written.
  const auto take = [&](CheckedRow& c) {
    endIfSignalled();
    std::move(c.before.begin(), c.before.end(), std::back_inserter(refusals));
    // The bar moves every 1024 rows, by the bytes read.
    if ((++rowsRead & 1023) == 0) progress.Advance(c.bytesRead & ~std::uint64_t{1023}, label);
    if (c.outcome == RowOutcome::OtherDatabase) {
      ++result.OtherRows;
    } else {
      std::move(c.refusals.begin(), c.refusals.end(), std::back_inserter(refusals));
      if (k == kMaxImportedProperties)
        refusals.push_back(Finding{false, c.sheetRow ? RowName(c.line) : LineName(c.line), "",
                                   "property " + std::to_string(k + 1),
                                   "at most " + std::to_string(kMaxImportedProperties) + " properties"});
      else if (k < kMaxImportedProperties && c.outcome == RowOutcome::Built)
        database.Add(c.property.Index, c.property.Main, c.property.Comment);
      ++k;
    }
    std::move(c.warnings.begin(), c.warnings.end(), std::back_inserter(warnings));
    report();
  };
  {
    // The rows are read here in batches and checked on other threads, at
    // most a few batches ahead of the one reported; whatever the threads,
    // rows are reported and written in the order read.
    std::vector<std::unique_ptr<RowBatch>> batches;
    std::vector<RowBatch*> spare;
    std::deque<RowBatch*> started;
    std::vector<Finding> readRefusals;  // found by the reading, reported with the next row
    std::exception_ptr readError;
    // Rows of a regular file are read ahead in batches and checked on other
    // threads; from a pipe or a terminal, whose next read may wait for its
    // writer, each row is checked and written as soon as it came.
    const bool readAhead = input.Size() > 0;
    const std::size_t batchRows = readAhead ? kBatchRows : 1;
    CheckThreads threads(context, readAhead ? CheckThreadCount() : 0);
    std::uint64_t kRead = 0;  // the property the next row read makes
    for (bool ended = false; !ended;) {
      RowBatch* batch = nullptr;
      if (spare.empty()) {
        batches.push_back(std::make_unique<RowBatch>());
        batch = batches.back().get();
      } else {
        batch = spare.back();
        spare.pop_back();
      }
      batch->Clear();
      while (batch->Count() < batchRows) {
        bool read = false;
        try {
          read = rows->Next(row, readRefusals);
        } catch (const DosError&) {
          endIfSignalled();  // the read the signal interrupted
          // The rows before it are reported first.
          readError = std::current_exception();
        }
        if (!read) {
          ended = true;
          break;
        }
        endIfSignalled();
        // Rows past the last property are still checked, and a row of
        // another database is no property of this one.
        const auto self = static_cast<std::int16_t>(std::min(kRead, kMaxImportedProperties));
        if (!OfAnotherDatabase(row, options.Database)) ++kRead;
        batch->Add(row, self, rows->BytesRead(), readRefusals);
      }
      if (batch->Count() > 0) {
        threads.Start(batch);
        started.push_back(batch);
      } else {
        spare.push_back(batch);
      }
      while (!started.empty() && (ended || started.size() >= threads.Depth())) {
        RowBatch* first = started.front();
        threads.Wait(first);
        started.pop_front();
        spare.push_back(first);
        first->RethrowError();
        for (std::size_t i = 0; i < first->Count(); ++i) take(first->Row(i));
      }
    }
    if (readError) std::rethrow_exception(readError);
    std::move(readRefusals.begin(), readRefusals.end(), std::back_inserter(refusals));
  }
  endIfSignalled();
  // Rows, but none of this database: the wrong file or the wrong --database,
  // which must not leave the database empty.
  if (k == 0 && result.OtherRows > 0)
    refusals.push_back(Finding{false, input.Name(), "database",
                               std::to_string(result.OtherRows) + " rows of other databases and none of " + label,
                               "rows of " + label});
  // No row at all: an empty file, a header alone, or the empty output of a
  // producer that failed (unless what was read was refused already).
  // Emptying a database is only ever asked for by name.
  if (k == 0 && result.OtherRows == 0 && !options.AllowEmpty && result.Refusals == 0 && refusals.empty())
    refusals.push_back(Finding{false, options.Input == "-" ? "standard input" : input.Name(), "", "no rows",
                               "at least one row of " + label + " (--allow-empty imports none, emptying it)"});
  report();
  progress.Done();
  for (const std::string& line : refused.Summary()) std::fprintf(messages, "qvdata: refused: %s\n", line.c_str());
  for (const std::string& line : warned.Summary()) std::fprintf(messages, "qvdata: warning: %s\n", line.c_str());
  if (result.Refusals > 0) return result;  // the database stays as it was
  database.Commit();
  result.Properties = database.Count();
  // A signal during the replacement took effect once it was done.
  endIfSignalled();
  return result;
}

}  // namespace qv
