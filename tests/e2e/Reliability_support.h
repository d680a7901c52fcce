// Shared tools of the reliability tests (kills, signals, bad files): the real
// programs started with their keys on a pipe that the test feeds or holds, a
// tracer that kills a program just before its n-th change to a file, snapshots
// of a directory, and the files and key scripts the runs work on.
#pragma once

#include <signal.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/Tmux_support.h"
#include "tests/support/SetupKeys.h"

namespace qv::e2e {

using Bytes = std::vector<unsigned char>;

std::string QvsetupPath();
std::string QvtestPath();
std::string QvdataPath();
Bytes DeliveredConfig();
Bytes DeliveredDistricts();
std::string ShellQuote(const std::string& s);

// ---------------------------------------------------------------------------
// Files.

// The regular files of a directory by name, with their bytes; a directory in
// it is listed as "<name>/" with no bytes.
using Snapshot = std::map<std::string, Bytes>;
Snapshot TakeSnapshot(const std::string& dir);
void PutSnapshot(const std::string& dir, const Snapshot& files);
// The names that differ between two snapshots, for failure messages.
std::string Differences(const Snapshot& expected, const Snapshot& actual);

// Offsets of the configuration fields these tests set.
namespace config_at {
inline constexpr std::size_t MaxFloorArea = 2;
inline constexpr std::size_t MaxRent = 16;
inline constexpr std::size_t MaxSalePrice = 24;
inline constexpr std::size_t VideoMode = 29;
inline constexpr std::size_t EuropeanDates = 105;
inline constexpr std::size_t MetricAreas = 106;
}  // namespace config_at
void PutWord(Bytes& b, std::size_t at, std::uint16_t v);
void PutLong(Bytes& b, std::size_t at, std::int32_t v);
// The offsets of the length bytes of every string of the configuration record,
// with their capacities.
struct StringField {
  std::size_t at;
  std::size_t capacity;
};
const std::vector<StringField>& ConfigStrings();

// One database as its files hold it (comment file included, which only the
// generator writes).
struct Database {
  Bytes index;
  Bytes main;
  Bytes comment;
  bool operator==(const Database&) const = default;
};
// The upper-case file names of database d (0 Rentals, 1 Re-calls, 2 Sales):
// index, main, comment.
struct DatabaseNames {
  std::string index, main, comment;
};
DatabaseNames NamesOf(int d);
// `count` properties made with the record codecs: dates of the day-first
// order, areas in square feet, prices up to 2000.
Database MakeDatabase(int count, std::uint32_t seed);
void PutDatabase(const std::string& dir, int d, const Database& db);
Database GetDatabase(const std::string& dir, int d);
Database GetDatabase(const Snapshot& files, int d);

// What is wrong with a database the generator wrote, or is writing: "" when
// record k of each file is property k (its numbers say so) and the files stand
// as the order of the writes leaves them (the comment file at least as far as
// the main file, that one at least as far as the index; a part of a record
// at the end of a file only while it is written). `complete` asks for exactly
// `count` whole records in each file.
std::string GeneratedDatabaseFault(const Database& db, bool complete, std::size_t count);

// Rows for `qvdata import` in CSV, the columns an import needs and a remark:
// `count` Rentals properties, told apart by `seed`.
std::string ImportRows(int count, int seed);

// ---------------------------------------------------------------------------
// Key scripts for the headless runs, from the start screen on (the delivered
// configuration: video mode 3, square feet, European dates).
namespace keys {
// Mode 3, help line 2 accepted.
std::string Start();
// The three stages declined.
std::string NoStages();
// Printer driver stage: metres switched on; data checking stage: the maximum
// rent set to 1000 and the date order to month first.
std::string ConversionStages();
// Help line 5 of the save step accepted.
inline std::string Save() { return setup_keys::kSave; }
// District 1 renamed "Camden" and the rest kept, both screens accepted; then
// help line 5 of the district stage (not included).
std::string DistrictEdits();
}  // namespace keys

// ---------------------------------------------------------------------------
// A run of qvsetup, and the state a kill or signal left it in.

inline constexpr const char* kConfigName = "QVCONFIG.DAT";
inline constexpr const char* kDistrictsName = "District.DTA";
inline constexpr const char* kDistrictHelpName = "DISTHELP.DTA";
// The journal of a conversion under way.
inline constexpr const char* kJournalName = "QVJOURNL.DAT";

// A name a whole-file replacement writes before it renames it over the file.
bool IsTemporary(const std::string& name);
// Whether a temporary file beside `name` in `now` holds exactly `bytes`.
bool TemporaryHolds(const Snapshot& now, const std::string& name, const Bytes& bytes);

struct SetupRun {
  std::string what;
  Snapshot before;  // the files the run starts from
  std::string keys;  // all the keys of a whole run
  Snapshot after;   // the files a whole run leaves, from CompleteSetupRun
};
// The delivered configuration and districts with three databases of the given
// sizes; the keys save a changed configuration, convert the databases (metres,
// month-first dates, rent ceiling 1000) and rename district 1.
SetupRun FullSetupRun(int rentals, int recalls, int sales);
// Runs it headless to its end and keeps the files it leaves; "" or what went wrong.
std::string CompleteSetupRun(SetupRun& run);

// What state a run cut short left, for the tallies ("config new, 1/3
// converted, ..."), and the fault when it is not one the run may leave: each
// file the old or the new one, a database's index and main file replaced
// together, the files replaced in the order of the run (configuration, then
// Rentals, Re-calls, Sales, then District.DTA, then DISTHELP.DTA), nothing
// else in the directory but temporary files.
struct Judgement {
  std::string outcome;
  std::string fault;
};
Judgement JudgeSetupState(const SetupRun& run, const Snapshot& now);

// ---------------------------------------------------------------------------
// Programs.

struct ExitStatus {
  bool signaled = false;
  int code = -1;    // exit code when !signaled
  int signal = 0;   // signal number when signaled
  bool timedOut = false;
  std::string Describe() const;
};

// How to start a program: its arguments (the program first, possibly behind a
// command that runs it as another user), and what the child does in `dir`
// before it starts the program (for instance take its own permissions away).
struct Launch {
  std::vector<std::string> argv;
  std::function<void()> inDirectory;
};
Launch Plain(const std::string& binary);

// One of the programs running headless in `dir`: stdin is a pipe the test
// writes keys into (and may hold open, so the program waits for a key);
// stdout and stderr go to files outside `dir`.
class RunningProgram {
 public:
  RunningProgram(const Launch& launch, const std::string& dir);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void Type(const std::string& keys);
  void CloseKeys();
  // True once the program blocks reading its standard input (it waits for a
  // key); false when it ended or `timeout` passed first.
  bool WaitUntilWaitingForKey(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int number);
  // Waits for the end; a program still running after `timeout` is killed and
  // the status says so.
  ExitStatus Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  pid_t Pid() const { return pid_; }
  std::string Out() const;
  std::string Err() const;

 private:
  TempDir output_;
  pid_t pid_ = -1;
  int keys_ = -1;
  std::optional<ExitStatus> status_;
};

// Runs a program to its end with `input` as its keys (the pipe closed after
// them), with a time limit.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
RunResult RunWithKeys(const Launch& launch, const std::string& dir, const std::string& input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Whether a run ended the way every run must at the least: not by a signal,
// not by a time-out, no sanitizer report.
std::string CrashOrHang(const RunResult& r);

// ---------------------------------------------------------------------------
// Kills at chosen file changes.

// True when this machine lets a test trace its child's system calls.
bool TracingAvailable();

// A program run under the tracer with `input` as its keys, killed with SIGKILL
// the moment it is about to make its `killAt`-th change to a file (a create or
// truncating open, a write to a file, a rename, a removal, a truncation; n
// from 1), before that change is made. killAt 0 lets it run to its end.
struct TracedRun {
  bool killed = false;
  ExitStatus status;
  long changes = 0;                  // changes made (or counted) before the end
  std::vector<std::string> log;      // one line per change
  // Every change of a file's attributes (mode, owner), not counted as a
  // change: "by name chmod <file>", or "by descriptor fchmod fd N".
  std::vector<std::string> attributes;
};
TracedRun RunKilledBeforeChange(const std::string& binary, const std::string& dir, const std::string& input,
                                long killAt);
// The same with arguments: the program first. With `signal` other than
// SIGKILL the program is sent that signal instead, at the moment it is about
// to make that change, and goes on to take it.
TracedRun RunKilledBeforeChange(const std::vector<std::string>& args, const std::string& dir,
                                const std::string& input, long killAt, int signal = SIGKILL);

// ---------------------------------------------------------------------------
// A read-only file. kAttribute takes its write permissions away, the
// counterpart of the DOS read-only attribute, which the programs honour for
// every user; kEnforced has the system refuse writes as well, for root too:
// the permissions for other users, otherwise the immutable attribute or a
// read-only bind mount. Available() is false when that cannot be done here.
class ReadOnlyFile {
 public:
  enum Kind { kAttribute, kEnforced };
  explicit ReadOnlyFile(std::string path, Kind kind = kAttribute);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool Available() const { return done_; }

 private:
  std::string path_;
  std::string how_;
  bool done_ = false;
};

// The command prefix that runs a program as a user other than root when the
// tests run as root (setpriv to nobody), empty when they do not; nullopt when
// root cannot switch users here.
std::optional<std::vector<std::string>> UnprivilegedPrefix();

}  // namespace qv::e2e
