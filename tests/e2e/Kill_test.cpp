// The real programs killed with SIGKILL at many points of their work: just
// before each of their changes to a file (under a tracer), at moments spread
// over a whole run, and while they wait for a key just before or after a
// confirmation. Whatever the point, every file is afterwards the old one or the
// new one, a database is wholly converted or wholly as it was, the files change
// in the order of the run, and what a kill leaves behind never stops the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Reliability_support.h"

namespace qv::e2e {
namespace {

// How the kill points of one way of choosing them came out.
class Tally {
 public:
  void Add(const std::string& outcome) { ++counts_[outcome]; ++total_; }
  void Print(const std::string& what) const {
    std::cout << "[ kills    ] " << what << ": " << total_ << " kill points";
    for (const auto& [outcome, n] : counts_) std::cout << "; " << n << " x " << outcome;
    std::cout << std::endl;
  }
  int Total() const { return total_; }
  int Count(const std::string& outcome) const {
    const auto it = counts_.find(outcome);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, int> counts_;
  int total_ = 0;
};

// The short run of qvsetup the kills are made in; FullSetupRun is the long one.
SetupRun SaveOnlyRun() {
  SetupRun r;
  r.what = "qvsetup, video mode changed and saved";
  r.before[kConfigName] = DeliveredConfig();
  r.before[kDistrictsName] = DeliveredDistricts();
  // Mode 2 brings the warning, which takes a key; no stage; the save; no districts.
  r.keys = "2\nk\r" + keys::NoStages() + keys::Save() + "n";
  return r;
}

void ExpectDeliveredSettings() {
  const Bytes c = DeliveredConfig();
  ASSERT_EQ(c.size(), 455u);
  ASSERT_EQ(c[config_at::VideoMode], 3) << "the key scripts start from video mode 3";
  ASSERT_EQ(c[config_at::MetricAreas], 'N');
  ASSERT_EQ(c[config_at::EuropeanDates], 'Y');
}

// What a kill leaves behind must not stop the next run: the run made again
// from the old files, with the temporary files the kill left beside them,
// ends normally with the files of a whole run, and leaves those temporary
// files exactly as they were (they are another run's, never this one's).
void ExpectNextRunWorks(const SetupRun& run, const Snapshot& killed, const std::string& where) {
  Snapshot start = run.before;
  Snapshot expected = run.after;
  for (const auto& [name, bytes] : killed)
    if (IsTemporary(name)) start[name] = expected[name] = bytes;
  TempDir dir;
  PutSnapshot(dir.Path(), start);
  const RunResult again = RunWithKeys(Plain(QvsetupPath()), dir.Path(), run.keys);
  EXPECT_EQ(again.status.code, 0) << where << ": the run after the kill: " << again.status.Describe() << "\n"
                                  << again.err;
  const Snapshot now = TakeSnapshot(dir.Path());
  EXPECT_EQ(now, expected) << where << ": the run after the kill: " << Differences(expected, now);
}

// The start after a kill that left a journal finishes the conversion: every
// database converted, the journal gone, said on stderr; the other files as
// the kill left them. `program` is qvsetup (left at help line 2) or qvtest
// (declining every overwrite).
// The temporary files of `now` that the journal of `killed` names, or that
// are named after one it names (the second link to an old index kept while
// the index and main file are renamed): the finish must leave none of them.
std::string LeftOfTheJournal(const Snapshot& killed, const Snapshot& now) {
  const auto j = killed.find(kJournalName);
  if (j == killed.end()) return "";
  const std::string text(j->second.begin(), j->second.end());
  std::string left;
  for (const auto& [name, bytes] : now) {
    if (!IsTemporary(name)) continue;
    const std::string base = name.size() > 3 && name.ends_with("old") ? name.substr(0, name.size() - 3) : name;
    if (text.find("\t" + base + "\t") != std::string::npos) left += name + " left; ";
  }
  return left;
}

bool IsDistrictsJournal(const Snapshot& killed) {
  const auto j = killed.find(kJournalName);
  if (j == killed.end()) return false;
  const std::string text(j->second.begin(), j->second.end());
  return text.find("work\tdistricts\n") != std::string::npos;
}

void ExpectStartFinishes(const SetupRun& run, const Snapshot& killed, bool withQvtest, const std::string& where) {
  TempDir dir;
  PutSnapshot(dir.Path(), killed);
  const RunResult start = withQvtest ? RunWithKeys(Plain(QvtestPath()), dir.Path(), "nnn")
                                     : RunWithKeys(Plain(QvsetupPath()), dir.Path(), "3\nx");
  EXPECT_EQ(start.status.code, 0) << where << ": " << start.status.Describe() << "\n" << start.err;
  const bool districts = IsDistrictsJournal(killed);
  EXPECT_NE(start.err.find(districts ? "finished the replacement of the district files" : "finished the conversion"),
            std::string::npos)
      << where << ": " << start.err;
  Snapshot expected = killed;
  expected.erase(kJournalName);
  std::vector<std::string> finished;
  if (districts) {
    finished = {kDistrictsName, kDistrictHelpName};
  } else {
    // The configuration too: it is the first step of a conversion --set makes.
    finished = {kConfigName};
    for (int d = 0; d < 3; ++d) finished.insert(finished.end(), {NamesOf(d).index, NamesOf(d).main});
  }
  for (const std::string& name : finished)
    if (run.after.count(name)) expected[name] = run.after.at(name);
  Snapshot now = TakeSnapshot(dir.Path());
  EXPECT_EQ(LeftOfTheJournal(killed, now), "") << where;
  // The converted files the journal named may have been put in place.
  for (auto it = expected.begin(); it != expected.end();)
    it = IsTemporary(it->first) && !now.count(it->first) ? expected.erase(it) : std::next(it);
  EXPECT_EQ(now, expected) << where << ": " << Differences(expected, now);
}

// The same start after the main program changed a database the journal
// still lists: nothing is changed, and one line names the files and what to do.
void ExpectChangedFilesLeftAlone(Snapshot killed, const std::string& changed, const std::string& where) {
  killed.at(changed).back() ^= 0x55;
  TempDir dir;
  PutSnapshot(dir.Path(), killed);
  for (const std::string& program : {QvsetupPath(), QvtestPath()}) {
    const RunResult start = RunWithKeys(Plain(program), dir.Path(), "3\nx");
    EXPECT_EQ(start.status.code, 5) << where << ": " << start.status.Describe();
    EXPECT_EQ(std::count(start.err.begin(), start.err.end(), '\n'), 1) << where << ": " << start.err;
    EXPECT_NE(start.err.find("Runtime error 5: QVJOURNL.DAT: "), std::string::npos) << where << ": " << start.err;
    EXPECT_NE(start.err.find("changed since"), std::string::npos) << where << ": " << start.err;
    EXPECT_NE(start.err.find("remove QVJOURNL.DAT"), std::string::npos) << where << ": " << start.err;
    EXPECT_EQ(TakeSnapshot(dir.Path()), killed) << where << ": " << Differences(killed, TakeSnapshot(dir.Path()));
  }
}

// ---------------------------------------------------------------------------
// qvsetup killed just before each change to a file.

TEST(KillQvsetup, BeforeEveryChangeToAFile) {
  ExpectDeliveredSettings();
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  for (SetupRun run : {SaveOnlyRun(), FullSetupRun(9000, 40, 5000)}) {
    SCOPED_TRACE(run.what);
    ASSERT_EQ(CompleteSetupRun(run), "");
    long changes = 0;
    std::vector<std::string> log;
    {
      TempDir dir;
      PutSnapshot(dir.Path(), run.before);
      const TracedRun whole = RunKilledBeforeChange(QvsetupPath(), dir.Path(), run.keys, 0);
      ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
      ASSERT_EQ(TakeSnapshot(dir.Path()), run.after) << "a traced run must do what an untraced one does";
      changes = whole.changes;
      log = whole.log;
    }
    ASSERT_GT(changes, 2);
    Tally tally;
    bool changedChecked = false;
    for (long n = 1; n <= changes; ++n) {
      TempDir dir;
      PutSnapshot(dir.Path(), run.before);
      const TracedRun killed = RunKilledBeforeChange(QvsetupPath(), dir.Path(), run.keys, n);
      ASSERT_TRUE(killed.killed && killed.status.signaled) << "change " << n << ": " << killed.status.Describe();
      const Snapshot now = TakeSnapshot(dir.Path());
      const Judgement j = JudgeSetupState(run, now);
      EXPECT_EQ(j.fault, "") << "killed before change " << n << " (" << log[static_cast<std::size_t>(n - 1)]
                             << "), after " << (n > 1 ? log[static_cast<std::size_t>(n - 2)] : "nothing");
      tally.Add(j.outcome);
      if (j.outcome.find("journal") != std::string::npos) {
        // qvsetup and qvtest alike finish it, on alternate kill points.
        ExpectStartFinishes(run, now, n % 2 == 0, "change " + std::to_string(n));
        if (j.outcome.find("2/3 converted") != std::string::npos && !changedChecked) {
          ExpectChangedFilesLeftAlone(now, "SALEMAIN.DTA", "change " + std::to_string(n));
          changedChecked = true;
        }
      } else if (j.outcome.find("temporary") != std::string::npos) {
        ExpectNextRunWorks(run, now, "change " + std::to_string(n));
      }
    }
    if (run.what.find("conversion") != std::string::npos) {
      EXPECT_TRUE(changedChecked) << "no kill point left Sales to do";
    }
    tally.Print(run.what + ", before each change (tracer)");
  }
}

// ---------------------------------------------------------------------------
// qvsetup killed at moments spread over a run on a large database.

TEST(KillQvsetup, AtMomentsSpreadOverARunOnALargeDatabase) {
  ExpectDeliveredSettings();
  SetupRun run = FullSetupRun(120000, 20000, 40000);
  ASSERT_EQ(CompleteSetupRun(run), "");

  // The length of a whole run, from the start of the process.
  std::chrono::steady_clock::duration whole{};
  {
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    const auto start = std::chrono::steady_clock::now();
    RunningProgram p(Plain(QvsetupPath()), dir.Path());
    p.Type(run.keys);
    p.CloseKeys();
    ASSERT_EQ(p.Wait().code, 0);
    whole = std::chrono::steady_clock::now() - start;
  }

  constexpr int kKills = 30;
  Tally tally;
  for (int n = 1; n <= kKills; ++n) {
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    RunningProgram p(Plain(QvsetupPath()), dir.Path());
    p.Type(run.keys);
    p.CloseKeys();
    std::this_thread::sleep_for(whole * n / (kKills + 1));
    p.Signal(SIGKILL);
    const ExitStatus s = p.Wait();
    const Snapshot now = TakeSnapshot(dir.Path());
    const Judgement j = JudgeSetupState(run, now);
    EXPECT_EQ(j.fault, "") << "kill " << n << " of " << kKills;
    tally.Add((s.signaled ? "" : "ended first: ") + j.outcome);
    if (j.outcome.find("journal") != std::string::npos)
      ExpectStartFinishes(run, now, n % 2 == 0, "kill " + std::to_string(n));
  }
  tally.Print(run.what + ", at moments spread over " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()) + " ms");
  EXPECT_GT(tally.Total() - tally.Count("ended first: " + JudgeSetupState(run, run.after).outcome), 0)
      << "no kill came while the program ran";
}

// ---------------------------------------------------------------------------
// qvsetup held at a prompt by a pipe that stops feeding keys, and killed there.

TEST(KillQvsetup, HeldJustBeforeAndAfterEachConfirmation) {
  ExpectDeliveredSettings();
  SetupRun run = FullSetupRun(3000, 40, 2000);
  ASSERT_EQ(CompleteSetupRun(run), "");
  const std::string toSave = keys::Start() + keys::ConversionStages();
  const std::string toConvert = toSave + keys::Save();
  const std::string toDistricts = toConvert + "y";
  const std::string toDistrictSave = toDistricts + "y" + keys::DistrictEdits();
  struct Hold {
    const char* where;
    std::string keys;
    const char* waitsAt;     // the prompt a run whose keys end here shows
    const char* expected;    // the outcome of a kill there
  } holds[] = {
      {"before Enter at the save's help line", toSave, "Press Enter to save the Edited Version",
       "config old, 0/3 converted, districts old, help old"},
      {"after the save, before the conversion is confirmed", toConvert,
       "Do you want the conversions to be made automatically Y/N.",
       "config new, 0/3 converted, districts old, help old"},
      {"after the conversion, at the district question", toDistricts,
       "Do you want to re-configure the district names. Y/N.",
       "config new, 3/3 converted, districts old, help old"},
      {"before Enter at the district stage's save", toDistrictSave, "Press Enter to save the Edited Version",
       "config new, 3/3 converted, districts old, help old"},
  };
  Tally tally;
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.where);
    {
      // The same keys with the pipe closed after them show where they lead.
      TempDir dir;
      PutSnapshot(dir.Path(), run.before);
      const RunResult control = RunWithKeys(Plain(QvsetupPath()), dir.Path(), h.keys);
      ASSERT_EQ(control.status.code, 1) << control.status.Describe() << "\n" << control.out;
      ASSERT_NE(control.out.find(h.waitsAt), std::string::npos) << control.out;
    }
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    RunningProgram p(Plain(QvsetupPath()), dir.Path());
    p.Type(h.keys);
    ASSERT_TRUE(p.WaitUntilWaitingForKey()) << "the program did not come to wait for a key";
    p.Signal(SIGKILL);
    EXPECT_TRUE(p.Wait().signaled);
    const Judgement j = JudgeSetupState(run, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "");
    EXPECT_EQ(j.outcome, h.expected);
    tally.Add(j.outcome);
  }
  // Just after the last confirmation the program writes the district files and
  // ends by itself; a kill at once catches it somewhere on the way.
  for (int n = 0; n < 5; ++n) {
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    RunningProgram p(Plain(QvsetupPath()), dir.Path());
    p.Type(toDistrictSave);
    ASSERT_TRUE(p.WaitUntilWaitingForKey());
    p.Type("\r");
    std::this_thread::sleep_for(std::chrono::microseconds(200 * n));
    p.Signal(SIGKILL);
    p.Wait();
    const Judgement j = JudgeSetupState(run, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "") << "kill " << n << " after the district save";
    tally.Add(j.outcome);
  }
  tally.Print(run.what + ", held at a prompt");
}

// ---------------------------------------------------------------------------
// The start that finishes interrupted work, killed in its turn before each of
// its changes: the start after it finishes the work all the same, and no file
// the journal names, or derives from a name in it, is left.

TEST(KillQvsetup, TheFinishingStartKilledBeforeEachOfItsChanges) {
  ExpectDeliveredSettings();
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  SetupRun run = FullSetupRun(300, 40, 200);
  ASSERT_EQ(CompleteSetupRun(run), "");
  long changes = 0;
  {
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    changes = RunKilledBeforeChange(QvsetupPath(), dir.Path(), run.keys, 0).changes;
  }
  // One kill of the first run for each state a journal can tell: nothing
  // replaced yet, a database between its two renames, two databases done, the
  // district files between theirs.
  const char* const kinds[] = {"0/3 converted", "between its two renames", "2/3 converted", "districts new, help old"};
  std::map<std::string, Snapshot> states;
  for (long n = 1; n <= changes && states.size() < std::size(kinds); ++n) {
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    RunKilledBeforeChange(QvsetupPath(), dir.Path(), run.keys, n);
    const Snapshot now = TakeSnapshot(dir.Path());
    const Judgement j = JudgeSetupState(run, now);
    if (j.outcome.find("journal") == std::string::npos) continue;
    for (const char* kind : kinds)
      if (j.outcome.find(kind) != std::string::npos && !states.count(kind)) states[kind] = now;
  }
  ASSERT_EQ(states.size(), std::size(kinds));
  Tally tally;
  for (const auto& [state, killed] : states) {
    SCOPED_TRACE(state);
    long finishChanges = 0;
    {
      TempDir dir;
      PutSnapshot(dir.Path(), killed);
      const TracedRun whole = RunKilledBeforeChange(QvsetupPath(), dir.Path(), "3\nx", 0);
      ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
      finishChanges = whole.changes;
    }
    for (long m = 1; m <= finishChanges; ++m) {
      const std::string where = "the finish killed before change " + std::to_string(m);
      TempDir dir;
      PutSnapshot(dir.Path(), killed);
      const TracedRun again = RunKilledBeforeChange(QvsetupPath(), dir.Path(), "3\nx", m);
      ASSERT_TRUE(again.killed) << where;
      const Snapshot now = TakeSnapshot(dir.Path());
      const Judgement j = JudgeSetupState(run, now);
      EXPECT_EQ(j.fault, "") << where << " (" << again.log[static_cast<std::size_t>(m - 1)] << ")";
      tally.Add(j.outcome);
      if (now.count(kJournalName)) {
        ExpectStartFinishes(run, now, m % 2 == 0, where);
      } else {
        // The finish had done its work: the journal's files are all new.
        EXPECT_EQ(LeftOfTheJournal(killed, now), "") << where;
        for (const auto& [name, bytes] : now)
          if (!IsTemporary(name) && run.after.count(name) && name != kDistrictsName && name != kDistrictHelpName) {
            EXPECT_EQ(bytes, run.after.at(name)) << where << ": " << name;
          }
      }
    }
  }
  tally.Print("the start of qvsetup finishing " + std::to_string(states.size()) +
              " states of an interrupted run, before each of its changes (tracer)");
}

// qvsetup --set and --districts, one piece of work each, killed before each
// change to a file: the old files, or a journal that the next start finishes;
// never the new configuration over unconverted databases, or the new district
// names beside the old help screen, with nothing to tell.
TEST(KillQvsetup, ScriptedSetAndDistrictsBeforeEveryChangeToAFile) {
  ExpectDeliveredSettings();
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  std::string names = "Camden\n";
  for (int d = 2; d <= 28; ++d) names += "District " + std::to_string(d) + "\n";
  struct Scripted {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"qvsetup --set", {QvsetupPath(), "--set", "metric_areas=true", "max_rent=1000", "european_dates=false"}, ""},
      {"qvsetup --districts", {QvsetupPath(), "--districts", "-"}, names},
  };
  for (const Scripted& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run = FullSetupRun(3000, 40, 2000);
    run.what = c.what;
    long changes = 0;
    {
      TempDir dir;
      PutSnapshot(dir.Path(), run.before);
      const TracedRun whole = RunKilledBeforeChange(c.args, dir.Path(), c.input, 0);
      ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
      run.after = TakeSnapshot(dir.Path());
      changes = whole.changes;
    }
    Tally tally;
    for (long n = 1; n <= changes; ++n) {
      const std::string where = "killed before change " + std::to_string(n);
      TempDir dir;
      PutSnapshot(dir.Path(), run.before);
      const TracedRun killed = RunKilledBeforeChange(c.args, dir.Path(), c.input, n);
      ASSERT_TRUE(killed.killed) << where;
      const Snapshot now = TakeSnapshot(dir.Path());
      const Judgement j = JudgeSetupState(run, now);
      EXPECT_EQ(j.fault, "") << where << " (" << killed.log[static_cast<std::size_t>(n - 1)] << ")";
      tally.Add(j.outcome);
      const bool journal = now.count(kJournalName) != 0;
      if (journal) {
        ExpectStartFinishes(run, now, n % 2 == 0, where);
      } else if (now.at(kConfigName) != run.before.at(kConfigName)) {
        EXPECT_NE(j.outcome.find("3/3 converted"), std::string::npos)
            << where << ": the new configuration over unconverted databases: " << j.outcome;
      }
    }
    tally.Print(std::string(c.what) + ", before each change (tracer)");
  }
}

// ---------------------------------------------------------------------------
// qvtest: every database is as it was, or holds generated properties with each
// record whole and in its place; the databases are made in order, and one is
// complete before the next is touched. (A database cut short holds the
// properties written before the kill: qvtest writes its files in place.)

struct GeneratorRun {
  Snapshot before;
  std::string keys = "yyy";
  std::size_t counts[3] = {0, 0, 0};  // of a whole run
};

GeneratorRun MakeGeneratorRun() {
  GeneratorRun g;
  g.before[kConfigName] = DeliveredConfig();
  g.before[kDistrictsName] = DeliveredDistricts();
  for (int d = 0; d < 3; ++d) {
    const Database db = MakeDatabase(7 + d, 21u + static_cast<std::uint32_t>(d));
    const DatabaseNames n = NamesOf(d);
    g.before[n.index] = db.index;
    g.before[n.main] = db.main;
    g.before[n.comment] = db.comment;
  }
  return g;
}

void CompleteRun(GeneratorRun& g) {
  TempDir dir;
  PutSnapshot(dir.Path(), g.before);
  const RunResult r = RunWithKeys(Plain(QvtestPath()), dir.Path(), g.keys);
  ASSERT_EQ(r.status.code, 0) << r.status.Describe() << "\n" << r.err;
  const Snapshot after = TakeSnapshot(dir.Path());
  for (int d = 0; d < 3; ++d) {
    const Database db = GetDatabase(after, d);
    g.counts[d] = db.index.size() / 22;
    ASSERT_EQ(GeneratedDatabaseFault(db, true, g.counts[d]), "") << NamesOf(d).main;
  }
  ASSERT_GT(g.counts[0], 0u) << "too little free space for generated properties";
}

// Each file of a database is the old one or holds generated records from
// record 0 on. The files are made index, main, comment, and the records are
// written comment, main, index: a database cut short has its files made in
// that order (an old index beside a new main file would name records that are
// gone), and the index reaches at most as far as the others.
Judgement JudgeGeneratorState(const GeneratorRun& g, const Snapshot& now) {
  Judgement j;
  for (const char* name : {kConfigName, kDistrictsName})
    if (now.count(name) == 0 || now.at(name) != g.before.at(name)) j.fault += std::string(name) + " changed; ";
  std::set<std::string> known = {kConfigName, kDistrictsName};
  int made = 0;
  bool untouchedSeen = false, shortSeen = false;
  std::string cutShort;
  for (int d = 0; d < 3; ++d) {
    const DatabaseNames n = NamesOf(d);
    known.insert({n.index, n.main, n.comment});
    const Database old = GetDatabase(g.before, d);
    const Database db = GetDatabase(now, d);
    if (db == old) {
      untouchedSeen = true;
      continue;
    }
    if (untouchedSeen || shortSeen) j.fault += n.main + " touched before the database ahead of it was made; ";
    if (GeneratedDatabaseFault(db, true, g.counts[d]).empty()) {
      ++made;
      continue;
    }
    shortSeen = true;
    const bool mainNew = db.main != old.main, indexNew = db.index != old.index, commentNew = db.comment != old.comment;
    if ((mainNew && !indexNew) || (commentNew && !mainNew)) j.fault += n.main + ": files made out of order; ";
    if (mainNew && indexNew && commentNew) {
      const std::string fault = GeneratedDatabaseFault(db, false, 0);
      if (!fault.empty()) j.fault += n.main + ": " + fault;
    } else if ((mainNew && !db.main.empty()) || (indexNew && !db.index.empty())) {
      // Records are written only once all three files are made.
      j.fault += n.main + ": records written before the database's files were all made; ";
    }
    cutShort = std::string(", ") + n.main.substr(0, 4) + " cut short" +
               (commentNew ? "" : mainNew ? " (comment file still old)" : " (main and comment still old)");
  }
  for (const auto& [name, bytes] : now)
    if (!known.count(name)) j.fault += "unexpected file " + name + "; ";
  j.outcome = std::to_string(made) + "/3 made" + cutShort;
  return j;
}

TEST(KillQvtest, BeforeChangesToItsFiles) {
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  GeneratorRun g = MakeGeneratorRun();
  CompleteRun(g);
  std::vector<std::string> log;
  {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    const TracedRun whole = RunKilledBeforeChange(QvtestPath(), dir.Path(), g.keys, 0);
    ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
    log = whole.log;
  }
  // Every create and its neighbours, the first and last writes of each file,
  // and every 40th change besides (a run now makes few enough changes that
  // this takes nearly all of them).
  std::set<long> points;
  const long changes = static_cast<long>(log.size());
  for (long n = 1; n <= changes; ++n) {
    if (log[static_cast<std::size_t>(n - 1)].rfind("create", 0) == 0)
      for (long m = n - 3; m <= n + 3; ++m)
        if (m >= 1 && m <= changes) points.insert(m);
    if (n % 40 == 0 || n > changes - 4) points.insert(n);
  }
  Tally tally;
  for (long n : points) {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    const TracedRun killed = RunKilledBeforeChange(QvtestPath(), dir.Path(), g.keys, n);
    ASSERT_TRUE(killed.killed) << "change " << n;
    const Judgement j = JudgeGeneratorState(g, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "") << "killed before change " << n << " (" << log[static_cast<std::size_t>(n - 1)] << ")";
    tally.Add(j.outcome);
  }
  tally.Print("qvtest over databases of 7/8/9 records, before chosen changes (tracer, " +
              std::to_string(changes) + " changes in a run)");
}

TEST(KillQvtest, AtMomentsSpreadOverARunAndHeldAtEachQuestion) {
  GeneratorRun g = MakeGeneratorRun();
  CompleteRun(g);
  std::chrono::steady_clock::duration whole{};
  {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    const auto start = std::chrono::steady_clock::now();
    RunningProgram p(Plain(QvtestPath()), dir.Path());
    p.Type(g.keys);
    p.CloseKeys();
    ASSERT_EQ(p.Wait().code, 0);
    whole = std::chrono::steady_clock::now() - start;
  }
  constexpr int kKills = 20;
  Tally spread;
  for (int n = 1; n <= kKills; ++n) {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    RunningProgram p(Plain(QvtestPath()), dir.Path());
    p.Type(g.keys);
    p.CloseKeys();
    std::this_thread::sleep_for(whole * n / (kKills + 1));
    p.Signal(SIGKILL);
    const ExitStatus s = p.Wait();
    const Judgement j = JudgeGeneratorState(g, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "") << "kill " << n;
    spread.Add((s.signaled ? "" : "ended first: ") + j.outcome);
  }
  spread.Print("qvtest, at moments spread over " +
               std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(whole).count()) + " us");

  // Held at the question of database d: those before it are made, it and those
  // after it are as they were.
  Tally held;
  for (int d = 0; d < 3; ++d) {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    RunningProgram p(Plain(QvtestPath()), dir.Path());
    p.Type(g.keys.substr(0, static_cast<std::size_t>(d)));
    ASSERT_TRUE(p.WaitUntilWaitingForKey()) << "question " << d + 1;
    p.Signal(SIGKILL);
    EXPECT_TRUE(p.Wait().signaled);
    const Judgement j = JudgeGeneratorState(g, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "") << "question " << d + 1;
    EXPECT_EQ(j.outcome, std::to_string(d) + "/3 made") << "question " << d + 1;
    held.Add(j.outcome);
  }
  for (int n = 0; n < 5; ++n) {
    TempDir dir;
    PutSnapshot(dir.Path(), g.before);
    RunningProgram p(Plain(QvtestPath()), dir.Path());
    p.Type("yy");
    ASSERT_TRUE(p.WaitUntilWaitingForKey());
    p.Type("y");
    std::this_thread::sleep_for(std::chrono::microseconds(500 * n));
    p.Signal(SIGKILL);
    p.Wait();
    const Judgement j = JudgeGeneratorState(g, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "") << "kill " << n << " after the last answer";
    held.Add(j.outcome);
  }
  held.Print("qvtest, held at a question and just after the last answer");
}

// ---------------------------------------------------------------------------
// qvdata import killed just before each change to a file: Rentals is wholly
// old or wholly new, or the journal says which files are still to put in place
// and the next start of qvsetup or qvtest puts them there; no other file
// changes; and what a kill leaves never stops the next import.

TEST(KillQvdata, ImportBeforeEveryChangeToAFile) {
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  Snapshot before = {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}};
  {
    TempDir dir;
    PutSnapshot(dir.Path(), before);
    for (int d = 0; d < 3; ++d) PutDatabase(dir.Path(), d, MakeDatabase(40 + d, 7u + static_cast<std::uint32_t>(d)));
    before = TakeSnapshot(dir.Path());
  }
  const std::vector<std::string> args = {QvdataPath(), "import", "--database", "rentals", "--replace", "-"};
  const std::string rows = ImportRows(1100, 3);  // two chunks of records
  Snapshot after;
  long changes = 0;
  std::vector<std::string> log;
  {
    TempDir dir;
    PutSnapshot(dir.Path(), before);
    const TracedRun whole = RunKilledBeforeChange(args, dir.Path(), rows, 0);
    ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
    after = TakeSnapshot(dir.Path());
    changes = whole.changes;
    log = whole.log;
  }
  const DatabaseNames rentals = NamesOf(0);
  const auto rentalsOf = [&](const Snapshot& s) {
    std::vector<std::optional<Bytes>> files;
    for (const std::string& name : {rentals.index, rentals.main, rentals.comment})
      files.push_back(s.count(name) ? std::optional<Bytes>(s.at(name)) : std::nullopt);
    return files;
  };
  ASSERT_NE(rentalsOf(after), rentalsOf(before));
  // Every other file as it was: the configuration, the districts, Re-calls and Sales.
  const auto othersOf = [&](const Snapshot& s) {
    Snapshot others;
    for (const auto& [name, bytes] : s)
      if (!IsTemporary(name) && name != kJournalName && name.rfind("RENT", 0) != 0) others[name] = bytes;
    return others;
  };
  Tally tally;
  for (long n = 1; n <= changes; ++n) {
    const std::string where = "killed before change " + std::to_string(n) + " (" + log[static_cast<std::size_t>(n - 1)] + ")";
    TempDir dir;
    PutSnapshot(dir.Path(), before);
    const TracedRun killed = RunKilledBeforeChange(args, dir.Path(), rows, n);
    ASSERT_TRUE(killed.killed && killed.status.signaled) << where << ": " << killed.status.Describe();
    const Snapshot now = TakeSnapshot(dir.Path());
    EXPECT_EQ(othersOf(now), othersOf(before)) << where;
    for (const auto& [name, bytes] : now)
      EXPECT_TRUE(IsTemporary(name) || name == kJournalName || before.count(name)) << where << ": " << name;
    if (now.count(kJournalName)) {
      tally.Add(rentalsOf(now) == rentalsOf(before) ? "journal, rentals old" : "journal, rentals partly or wholly new");
      const bool withQvtest = n % 2 == 0;
      const RunResult start = withQvtest ? RunWithKeys(Plain(QvtestPath()), dir.Path(), "nnn")
                                         : RunWithKeys(Plain(QvsetupPath()), dir.Path(), "3\nx");
      EXPECT_EQ(start.status.code, 0) << where << ": " << start.err;
      EXPECT_NE(start.err.find("finished the import an earlier run was interrupted in: RENTCOMM.DTA, RENTINDX.DTA "
                               "and RENTMAIN.DTA"),
                std::string::npos)
          << where << ": " << start.err;
      const Snapshot finished = TakeSnapshot(dir.Path());
      EXPECT_EQ(rentalsOf(finished), rentalsOf(after)) << where;
      EXPECT_EQ(finished.count(kJournalName), 0u) << where;
      continue;
    }
    const bool old = rentalsOf(now) == rentalsOf(before), made = rentalsOf(now) == rentalsOf(after);
    EXPECT_TRUE(old || made) << where << ": Rentals part old, part new without a journal";
    tally.Add(old ? "rentals old" : "rentals new");
    if (old) {
      // The import made again over what the kill left: the kill's temporary
      // files stay as they are.
      Launch again = Plain(QvdataPath());
      again.argv = args;
      const RunResult r = RunWithKeys(again, dir.Path(), rows);
      EXPECT_EQ(r.status.code, 0) << where << ": " << r.err;
      Snapshot expected = after;
      for (const auto& [name, bytes] : now)
        if (IsTemporary(name)) expected[name] = bytes;
      EXPECT_EQ(TakeSnapshot(dir.Path()), expected) << where << ": " << Differences(expected, TakeSnapshot(dir.Path()));
    }
  }
  tally.Print("qvdata import over Rentals, before each change (tracer)");
  EXPECT_GT(tally.Count("journal, rentals partly or wholly new"), 0) << "no kill point fell between the renames";
}

}  // namespace
}  // namespace qv::e2e
