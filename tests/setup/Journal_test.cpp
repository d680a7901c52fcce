// The journal of the three-database conversion: its text, and what a start
// does with the journal a kill left at every point of the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ConvertDatabaseFiles.h"
#include "common/Database.h"
#include "common/DatabaseReplacement.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/setup/Scenario_support.h"

// The reference checksum: xxHash's own XXH3, as the header builds it here.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr DatabaseNo kAll[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// A deep copy of an in-memory directory: what a kill leaves on the disk.
std::unique_ptr<MemoryFileSystem> CopyOf(const MemoryFileSystem& fs) {
  auto copy = std::make_unique<MemoryFileSystem>();
  for (const std::string& name : fs.Names()) copy->Put(name, *fs.Get(name));
  return copy;
}

std::vector<std::string> TemporaryNames(const MemoryFileSystem& fs) {
  std::vector<std::string> names;
  for (const std::string& name : fs.Names())
    if (IsTemporaryName(name)) names.push_back(name);
  return names;
}

// Passes every operation on to an in-memory directory and keeps a copy of the
// directory as it stands just before change number `killAt` (counted from 1:
// each create, write, truncate, rename and remove), as a kill there leaves it.
class KillingFileSystem : public FileSystem {
 public:
  KillingFileSystem(MemoryFileSystem& inner, long killAt) : inner_(inner), killAt_(killAt) {}
  long Changes() const { return changes_; }
  const MemoryFileSystem* Killed() const { return killed_.get(); }
  void Changing() {
    if (++changes_ == killAt_) killed_ = CopyOf(inner_);
  }

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t size) override {
    return std::make_unique<File>(*this, inner_.Open(name, size));
  }
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t size) override {
    Changing();
    return std::make_unique<File>(*this, inner_.Create(name, size));
  }
  TemporaryFile CreateTemporary(const std::string& name, std::size_t size) override {
    Changing();
    TemporaryFile t = inner_.CreateTemporary(name, size);
    t.file = std::make_unique<File>(*this, std::move(t.file));
    return t;
  }
  void Rename(const std::string& from, const std::string& to) override {
    Changing();
    inner_.Rename(from, to);
  }
  void CheckReplaceable(const std::string& name) override { inner_.CheckReplaceable(name); }
  ReplaceWay HowToReplace(const std::string& name) override { return inner_.HowToReplace(name); }
  bool Exists(const std::string& name) override { return inner_.Exists(name); }
  void Remove(const std::string& name) override {
    Changing();
    inner_.Remove(name);
  }
  std::int64_t FreeSpace() override { return inner_.FreeSpace(); }

 private:
  class File : public RecordFile {
   public:
    File(KillingFileSystem& fs, std::unique_ptr<RecordFile> f) : fs_(fs), f_(std::move(f)) {}
    const std::string& Name() const override { return f_->Name(); }
    std::size_t RecordSize() const override { return f_->RecordSize(); }
    std::uint64_t RecordCount() override { return f_->RecordCount(); }
    void Read(std::uint64_t k, std::span<std::uint8_t> out) override { f_->Read(k, out); }
    void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override { f_->ReadRecords(k, out); }
    void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
      fs_.Changing();
      f_->Write(k, in);
    }
    void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
      fs_.Changing();
      f_->WriteRecords(k, in);
    }
    void Truncate(std::uint64_t records) override {
      fs_.Changing();
      f_->Truncate(records);
    }
    void Flush() override { f_->Flush(); }
    void Close() override { f_->Close(); }

   private:
    KillingFileSystem& fs_;
    std::unique_ptr<RecordFile> f_;
  };

  MemoryFileSystem& inner_;
  long killAt_;
  long changes_ = 0;
  std::unique_ptr<MemoryFileSystem> killed_;
};

test::DatabaseBytes Database(std::size_t count, std::uint32_t seed) {
  std::vector<test::RecordPair> pairs;
  for (std::size_t k = 0; k < count; ++k)
    pairs.push_back(test::NoisyPair({static_cast<std::int32_t>(90 * k), 1076, "25/12/93", "00/00/00"},
                                    seed + static_cast<std::uint32_t>(k)));
  return test::Encode(pairs);
}

struct Work {
  ConfigRecord from = test::SampleConfig();
  ConfigRecord to = test::SampleConfig();
  MemoryFileSystem original;
  // The new configuration saved as the work's first step, as --set saves it.
  bool saveTo = false;
  // Other hard links share every database file: each is rewritten in place
  // from its converted copy.
  bool linked = false;
  explicit Work(std::size_t rentals = 5) {
    to.EuropeanDates = from.EuropeanDates == 'Y' ? 'N' : 'Y';
    to.MaxRent = from.MaxRent + 1000;
    to.MetricAreas = from.MetricAreas == 'Y' ? 'N' : 'Y';
    test::PutDatabase(original, DatabaseNo::Rentals, Database(rentals, 1));
    test::PutDatabase(original, DatabaseNo::Sales, Database(3, 2));  // no Re-calls
    const auto config = from.Encode();
    original.Put(kConfigFileName, Bytes(config.begin(), config.end()));
  }
  void Run(FileSystem& fs) const {
    ConvertJournalled(fs, from, to, SetupFileNames, [](DatabaseNo) { return ConversionProgress{}; }, saveTo);
  }
  // A copy of `fs` as the disk holds it, the hard links included.
  std::unique_ptr<MemoryFileSystem> Disk(const MemoryFileSystem& fs) const {
    auto copy = CopyOf(fs);
    if (linked)
      for (DatabaseNo db : kAll)
        for (const std::string& name : {SetupFileNames(db).index, SetupFileNames(db).main})
          copy->SetReplaceWay(name, ReplaceWay::kRewriteAfterCopy);
    return copy;
  }
  // The directory the whole work leaves.
  std::unique_ptr<MemoryFileSystem> Done() const {
    auto done = Disk(original);
    Run(*done);
    return done;
  }
  long Changes() const {
    auto counted = Disk(original);
    KillingFileSystem counting(*counted, 0);
    Run(counting);
    return counting.Changes();
  }
};

// The databases and the configuration of a directory.
struct State {
  std::vector<test::DatabaseBytes> databases;
  std::optional<Bytes> config;
  bool operator==(const State&) const = default;
};
State StateOf(const MemoryFileSystem& fs) {
  State s;
  for (DatabaseNo db : kAll) s.databases.push_back(test::GetDatabase(fs, db));
  s.config = fs.Get(kConfigFileName);
  return s;
}

TEST(Journal, TextRoundTripsAndDamagedTextIsRefused) {
  Journal j;
  j.from = {'N', 1000, 250000, 'Y'};
  j.to = {'Y', 2000, 250000, 'N'};
  JournalEntry e;
  e.db = DatabaseNo::Recalls;
  e.index = "ReclIndx.dta";
  e.main = "Recl main.dta";  // a name with a blank
  e.oldIndex = {22 * 40, 0xdeadbeef12345678};
  e.oldMain = {315 * 40 + 7, 1};
  j.pending.push_back(e);
  e.db = DatabaseNo::Sales;
  e.replacing = true;
  e.newIndexName = "SaleIndx.dta.~qv1";
  e.newMainName = "/shared/SALEMAIN.DTA.~qvab12";
  e.newIndex = {0, 0};
  e.newMain = {99, 0xffffffffffffffff};
  j.pending.push_back(e);
  const std::string text = j.Encode();
  EXPECT_EQ(Journal::Decode(text), j);
  EXPECT_EQ(text.find("work"), std::string::npos) << "a conversion's journal reads as before";

  // An import's: one database with its comment file, files that were not there.
  Journal import;
  import.work = JournalWork::kImport;
  import.from = import.to = j.from;
  JournalEntry i;
  i.index = "RENTINDX.DTA";
  i.main = "RENTMAIN.DTA";
  i.comment = "RENTCOMM.DTA";
  i.oldIndex = FileDigest{22, 7};
  i.replacing = true;
  i.newIndexName = "RENTINDX.DTA.~qv1";
  i.newMainName = "RENTMAIN.DTA.~qv2";
  i.newCommentName = "RENTCOMM.DTA.~qv3";
  i.newIndex = {44, 1};
  i.newMain = {630, 2};
  i.newComment = {372, 3};
  import.pending.push_back(i);
  const std::string importText = import.Encode();
  EXPECT_EQ(Journal::Decode(importText), import) << importText;
  EXPECT_NE(importText.find("\t-\t-"), std::string::npos) << importText;
  const auto comment = importText.find("comment\t");
  ASSERT_NE(comment, std::string::npos);
  EXPECT_EQ(Journal::Decode(importText.substr(0, comment) + "end\n")->pending.at(0).comment, "");
  EXPECT_EQ(Journal::Decode(importText.substr(0, comment) + importText.substr(comment) +
                            importText.substr(comment)),
            std::nullopt)
      << "a second comment line";
  // The new configuration as the first step of a conversion, a file being
  // rewritten in place; the district files, one of them not there before.
  Journal withConfig = j;
  withConfig.files.push_back({"QVCONFIG.DAT", FileDigest{455, 9}, "QVCONFIG.DAT.~qv7", {455, 10}});
  withConfig.rewriting = "Salemain.dta";
  EXPECT_EQ(Journal::Decode(withConfig.Encode()), withConfig) << withConfig.Encode();
  Journal districts;
  districts.work = JournalWork::kDistricts;
  districts.files.push_back({"District.DTA", FileDigest{812, 1}, "District.DTA.~qv1", {812, 2}});
  districts.files.push_back({"DISTHELP.DTA", std::nullopt, "DISTHELP.DTA.~qv2", {2560, 3}});
  EXPECT_EQ(Journal::Decode(districts.Encode()), districts) << districts.Encode();
  const std::string configText = withConfig.Encode();
  const auto rewritingAt = configText.find("rewriting\t");
  ASSERT_NE(rewritingAt, std::string::npos);
  for (const std::string& misplaced :
       {configText.substr(0, rewritingAt) + configText.substr(rewritingAt, configText.size() - rewritingAt - 4) +
            configText.substr(rewritingAt),  // a line after the rewriting one
        text.substr(0, text.size() - 4) + "file\tQVCONFIG.DAT\t455\t0000000000000009\tQ.~qv1\t455\t000000000000000a\nend\n"})
    EXPECT_EQ(Journal::Decode(misplaced), std::nullopt) << misplaced;
  for (const std::string& damaged :
       {text.substr(0, text.size() - 1), text.substr(0, text.size() / 2), std::string("QUORVEL JOURNAL 2") + text.substr(17),
        text + "more\n", std::string()}) {
    EXPECT_EQ(Journal::Decode(damaged), std::nullopt) << damaged;
  }
}

// A file's digest is its size and xxHash's XXH3 of its bytes, whichever
// instructions the processor computes it with and in whatever parts the bytes
// pass: around the sizes where XXH3 changes its way (16, 128, 240 bytes, a
// stripe of 1,024, the parts of 1 MiB a file is read in).
TEST(FileDigest, IsTheSizeAndTheXxh3OfTheBytes) {
  EXPECT_EQ(DigestOf(std::span<const std::uint8_t>()), (FileDigest{0, 0x2D06800538D394C2ull}));
  Bytes bytes(3 * (std::size_t{1} << 20) + 77);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{128},
                                 std::size_t{129}, std::size_t{240}, std::size_t{241}, std::size_t{1023},
                                 std::size_t{1024}, std::size_t{1025}, std::size_t{65541}, std::size_t{1} << 20,
                                 bytes.size()}) {
    const std::span<const std::uint8_t> part(bytes.data(), size);
    const FileDigest expected{size, XXH3_64bits(part.data(), part.size())};
    EXPECT_EQ(DigestOf(part), expected) << size << " bytes";
    MemoryFileSystem fs;
    fs.Put("RENTMAIN.DTA", Bytes(part.begin(), part.end()));
    EXPECT_EQ(DigestOf(fs, "RENTMAIN.DTA"), expected) << size << " bytes read from a file";
  }
}

// Three states of one piece of work, each written over the one before, as a
// conversion writes them as its databases are done.
std::vector<Journal> ThreeStates() {
  Journal j;
  j.from.MetricAreas = 'N';
  j.to.MetricAreas = 'Y';
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    JournalEntry e;
    e.db = db;
    e.index = GeneratorFileNames(db).index;
    e.main = GeneratorFileNames(db).main;
    e.oldIndex = FileDigest{22, static_cast<std::uint64_t>(db)};
    e.oldMain = FileDigest{315, static_cast<std::uint64_t>(db) + 7};
    j.pending.push_back(e);
  }
  Journal replacing = j;
  replacing.pending[0].replacing = true;
  replacing.pending[0].newIndexName = "RENTINDX.DTA.~qv1";
  replacing.pending[0].newMainName = "RENTMAIN.DTA.~qv2";
  replacing.pending[0].newIndex = {22, 3};
  replacing.pending[0].newMain = {315, 4};
  Journal done = j;
  done.pending.erase(done.pending.begin());
  return {j, replacing, done};
}

// The first state makes the file whole beside the old one; each later one is
// written behind it and flushed, with no new file, rename or removal. A state
// cut short at any byte, or damaged, leaves the state before it in force,
// and the next write takes its place; a file whose first state is damaged is
// reported, and the journal of one text that earlier versions wrote is read.
TEST(JournalFile, LaterStatesGoBehindTheLastWholeOneAndACutShortOneLeavesTheOneBefore) {
  const std::vector<Journal> states = ThreeStates();
  MemoryFileSystem fs;
  FaultyFileSystem logged(fs);
  WriteJournal(logged, states[0]);
  const Bytes first = *fs.Get(kJournalFileName);
  const std::size_t madeWhole = logged.Log().size();
  WriteJournal(logged, states[1]);
  EXPECT_EQ(ReadJournal(fs), states[1]);
  EXPECT_EQ(UnflushedFiles(logged.Log()), std::vector<std::string>{});
  for (std::size_t k = madeWhole; k < logged.Log().size(); ++k) {
    const FileOperation& op = logged.Log()[k];
    EXPECT_EQ(op.file, kJournalFileName) << op.Text();
    EXPECT_TRUE(op.kind != FileOperation::Kind::Create && op.kind != FileOperation::Kind::Rename &&
                op.kind != FileOperation::Kind::Remove)
        << op.Text();
  }
  const Bytes second = *fs.Get(kJournalFileName);
  ASSERT_GT(second.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin())) << "the first state is never written over";

  // Cut short at every length, and every byte of the second state damaged.
  for (std::size_t cut = first.size(); cut < second.size(); ++cut) {
    MemoryFileSystem disk;
    disk.Put(kJournalFileName, Bytes(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_EQ(ReadJournal(disk), states[0]) << "cut at " << cut;
    if (cut % 7 != 0) continue;
    WriteJournal(disk, states[2]);
    EXPECT_EQ(ReadJournal(disk), states[2]) << "written after a state cut at " << cut;
  }
  for (std::size_t at = first.size(); at < second.size(); ++at) {
    MemoryFileSystem disk;
    Bytes damaged = second;
    damaged[at] ^= 0x01;
    disk.Put(kJournalFileName, damaged);
    EXPECT_EQ(ReadJournal(disk), states[0]) << "damaged at " << at;
  }

  // The first state damaged: nothing to go back to.
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, first.size() - 1}) {
    MemoryFileSystem disk;
    Bytes damaged = second;
    damaged[at] ^= 0x01;
    disk.Put(kJournalFileName, damaged);
    try {
      ReadJournal(disk);
      ADD_FAILURE() << "damaged at " << at << " read";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), kAccessDenied);
      EXPECT_EQ(e.File(), kJournalFileName);
    }
  }

  // A journal of one text, and a later state written over it as a whole file.
  MemoryFileSystem old;
  const std::string text = states[1].Encode();
  old.Put(kJournalFileName, Bytes(text.begin(), text.end()));
  EXPECT_EQ(ReadJournal(old), states[1]);
  WriteJournal(old, states[2]);
  EXPECT_EQ(ReadJournal(old), states[2]);
  EXPECT_EQ(TemporaryNames(old), std::vector<std::string>{});
}

// A kill just before each change of the work, then a start: the journal, when
// the kill left one, has the work finished, every database converted, the
// journal removed and what was done told; without one (a kill before it was
// written) nothing is changed. Temporary files of the killed run are left alone.
TEST(Journal, AStartFinishesTheWorkAKillLeftAtAnyPoint) {
  const Work work;
  std::unique_ptr<MemoryFileSystem> converted = CopyOf(work.original);
  long changes = 0;
  {
    KillingFileSystem counting(*converted, 0);
    work.Run(counting);
    changes = counting.Changes();
  }
  ASSERT_GT(changes, 10);
  ASSERT_NE(test::GetDatabase(*converted, DatabaseNo::Rentals), test::GetDatabase(work.original, DatabaseNo::Rentals));
  int finished = 0;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n));
    std::unique_ptr<MemoryFileSystem> running = CopyOf(work.original);
    KillingFileSystem killing(*running, n);
    work.Run(killing);
    ASSERT_NE(killing.Killed(), nullptr);
    std::unique_ptr<MemoryFileSystem> disk = CopyOf(*killing.Killed());
    const bool journalled = disk->Exists(kJournalFileName);
    // The converted files the journal names are put in place; every other
    // temporary file stays.
    std::vector<std::string> used;
    if (journalled) {
      const Journal journal = *ReadJournal(*disk);
      for (const JournalEntry& e : journal.pending)
        if (e.replacing) used.insert(used.end(), {e.newIndexName, e.newMainName});
    }
    std::vector<std::string> left;
    for (const std::string& name : disk->Names())
      if (IsTemporaryName(name) && std::find(used.begin(), used.end(), name) == used.end()) left.push_back(name);

    std::vector<std::string> told;
    FinishInterruptedWork(*disk, [&](const std::string& line) { told.push_back(line); });
    EXPECT_FALSE(disk->Exists(kJournalFileName));
    const MemoryFileSystem& expected = journalled ? *converted : work.original;
    for (DatabaseNo db : kAll)
      EXPECT_EQ(test::GetDatabase(*disk, db), test::GetDatabase(expected, db)) << static_cast<int>(db);
    EXPECT_EQ(told.size(), journalled ? 1u : 0u);
    for (const std::string& name : left) EXPECT_TRUE(disk->Exists(name)) << name << " removed";
    for (const std::string& name : disk->Names()) {
      if (IsTemporaryName(name)) {
        EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name << " left by the start";
      }
    }
    finished += journalled ? 1 : 0;
  }
  EXPECT_GT(finished, changes / 2);
}

// Files changed since the kill (the main program used them): nothing is
// changed, and the one-line report names them and what to do.
TEST(Journal, FilesChangedSinceTheKillAreLeftAsTheyAreAndNamed) {
  const Work work;
  std::unique_ptr<MemoryFileSystem> running = CopyOf(work.original);
  long changes = 0;
  {
    std::unique_ptr<MemoryFileSystem> counted = CopyOf(work.original);
    KillingFileSystem counting(*counted, 0);
    work.Run(counting);
    changes = counting.Changes();
  }
  // The kill just before the last change: the removal of the journal.
  KillingFileSystem killing(*running, changes - 5);
  work.Run(killing);
  std::unique_ptr<MemoryFileSystem> disk = CopyOf(*killing.Killed());
  ASSERT_TRUE(disk->Exists(kJournalFileName));
  Bytes main = *disk->Get("salemain.dta");
  main[10] ^= 0xFF;
  disk->Put("salemain.dta", main);
  const std::vector<std::string> names = disk->Names();
  std::vector<Bytes> before;
  for (const std::string& name : names) before.push_back(*disk->Get(name));
  try {
    FinishInterruptedWork(*disk, [](const std::string&) { ADD_FAILURE() << "told"; });
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
    EXPECT_EQ(e.File(), kJournalFileName);
    const std::string report = e.Report();
    EXPECT_NE(report.find("SaleIndx.dta and Salemain.dta changed"), std::string::npos) << report;
    EXPECT_NE(report.find("remove QVJOURNL.DAT"), std::string::npos) << report;
    EXPECT_EQ(report.find('\n'), std::string::npos);
  }
  ASSERT_EQ(disk->Names(), names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(*disk->Get(names[i]), before[i]) << names[i];
}

TEST(Journal, AJournalThatCannotBeReadIsReportedAndNothingChanges) {
  MemoryFileSystem fs;
  fs.Put(kJournalFileName, Bytes{'x', '\n'});
  test::PutDatabase(fs, DatabaseNo::Rentals, Database(2, 1));
  try {
    FinishInterruptedWork(fs, [](const std::string&) {});
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
    EXPECT_EQ(e.File(), kJournalFileName);
  }
  EXPECT_TRUE(fs.Exists(kJournalFileName));
  EXPECT_EQ(test::GetDatabase(fs, DatabaseNo::Rentals), Database(2, 1));
}

// A failure that is reported (not a kill) ends the work without a journal:
// the databases before it converted, the rest as they were.
TEST(Journal, AReportedFailureLeavesNoJournal) {
  Work work;
  MemoryFileSystem& fs = work.original;
  fs.SetReadOnly("salemain.dta");
  EXPECT_THROW(work.Run(fs), DosError);
  EXPECT_FALSE(fs.Exists(kJournalFileName));
  EXPECT_NE(test::GetDatabase(fs, DatabaseNo::Rentals), Database(5, 1));
  EXPECT_EQ(test::GetDatabase(fs, DatabaseNo::Sales), Database(3, 2));
}

// The main file of one database fails to take its place after its index has.
// When the old index then goes back, the failure is reported as any other and
// leaves no journal. When it cannot go back either, the database is left as a
// kill between the two renames leaves it: the failure is still reported, the
// journal stays for that database alone with its converted main file, and the
// next start finishes it to the clean conversion; the databases after it stay
// as they were.
TEST(Journal, AnIndexThatCannotBePutBackKeepsItsJournalForTheNextStart) {
  // Fails the rename over `main`; with `putBackFails`, also the next rename
  // over `index`, the putting back of the old index.
  class MainFails : public FaultyFileSystem {
   public:
    MainFails(FileSystem& inner, DatabaseNo db, bool putBackFails)
        : FaultyFileSystem(inner), names_(SetupFileNames(db)), putBackFails_(putBackFails) {}
    void Rename(const std::string& from, const std::string& to) override {
      if (to == names_.main && !mainFailed_) {
        mainFailed_ = true;
        throw DosError(kAccessDenied, to);
      }
      if (to == names_.index && mainFailed_ && putBackFails_) {
        putBackFails_ = false;
        throw DosError(kAccessDenied, to);
      }
      FaultyFileSystem::Rename(from, to);
    }

   private:
    DatabaseFiles names_;
    bool putBackFails_;
    bool mainFailed_ = false;
  };
  Work work;
  work.to.MaxSalePrice += 100000;  // the Sales index changes too
  std::unique_ptr<MemoryFileSystem> converted = CopyOf(work.original);
  work.Run(*converted);
  const std::vector<DatabaseNo> there = {DatabaseNo::Rentals, DatabaseNo::Sales};

  for (const DatabaseNo failing : there) {
    for (const bool putBackFails : {false, true}) {
      SCOPED_TRACE(std::string(SetupFileNames(failing).main) + (putBackFails ? ", put-back fails" : ""));
      std::unique_ptr<MemoryFileSystem> disk = CopyOf(work.original);
      MainFails faulty(*disk, failing, putBackFails);
      try {
        work.Run(faulty);
        ADD_FAILURE() << "no error";
      } catch (const DosError& e) {
        EXPECT_EQ(e.Report(), "Runtime error 5: " + SetupFileNames(failing).main + ": access denied");
      }
      // The databases before the failing one are converted, those after it as they were.
      const auto expectedAfterRun = [&](DatabaseNo db) {
        return test::GetDatabase(db < failing ? *converted : work.original, db);
      };
      for (const DatabaseNo db : there) {
        if (db != failing) {
          EXPECT_EQ(test::GetDatabase(*disk, db), expectedAfterRun(db)) << static_cast<int>(db);
        }
      }

      if (!putBackFails) {
        EXPECT_EQ(test::GetDatabase(*disk, failing), test::GetDatabase(work.original, failing));
        EXPECT_FALSE(disk->Exists(kJournalFileName));
        EXPECT_EQ(TemporaryNames(*disk), std::vector<std::string>{});
        FinishInterruptedWork(*disk, [](const std::string& line) { ADD_FAILURE() << "told " << line; });
        continue;
      }
      const test::DatabaseBytes half = test::GetDatabase(*disk, failing);
      EXPECT_EQ(half.index, test::GetDatabase(*converted, failing).index);
      EXPECT_EQ(half.main, test::GetDatabase(work.original, failing).main);
      const std::optional<Journal> journal = ReadJournal(*disk);
      ASSERT_TRUE(journal.has_value());
      ASSERT_EQ(journal->pending.size(), 1u);
      EXPECT_EQ(journal->pending[0].db, failing);
      EXPECT_TRUE(journal->pending[0].replacing);
      EXPECT_EQ(TemporaryNames(*disk), std::vector<std::string>{journal->pending[0].newMainName})
          << "only the converted main file the journal names is left";

      std::vector<std::string> told;
      FinishInterruptedWork(*disk, [&](const std::string& line) { told.push_back(line); });
      EXPECT_EQ(told, std::vector<std::string>{"finished the conversion an earlier run was interrupted in: " +
                                               SetupFileNames(failing).index + " and " +
                                               SetupFileNames(failing).main});
      EXPECT_EQ(test::GetDatabase(*disk, failing), test::GetDatabase(*converted, failing));
      for (const DatabaseNo db : there) {
        if (db != failing) {
          EXPECT_EQ(test::GetDatabase(*disk, db), expectedAfterRun(db)) << static_cast<int>(db);
        }
      }
      EXPECT_FALSE(disk->Exists(kJournalFileName));
      EXPECT_EQ(TemporaryNames(*disk), std::vector<std::string>{});
    }
  }
}

// A run killed just before change `n`, as the disk holds it then.
std::unique_ptr<MemoryFileSystem> KilledRun(const Work& work, long n) {
  std::unique_ptr<MemoryFileSystem> running = work.Disk(work.original);
  KillingFileSystem killing(*running, n);
  work.Run(killing);
  return killing.Killed() ? work.Disk(*killing.Killed()) : nullptr;
}

// The start that finishes the work killed in its turn before each of its own
// changes, and the start after it: the work is finished every time, whether
// the conversion is replaced by renames or rewritten in place over files that
// other links share, with the new configuration as its first step or not.
TEST(Journal, AFinishingStartKilledAtAnyOfItsStepsIsFinishedByTheNext) {
  struct Case {
    const char* what;
    bool saveTo;
    bool linked;
    std::size_t rentals;
    long stride;  // of the kill points of the first run
  };
  // 3,500 Rentals: a main file beyond one chunk of the in-place rewrite,
  // whose kill points are taken more sparsely, each copy costing more.
  const Case cases[] = {{"renamed", false, false, 5, 3},
                        {"with the configuration", true, false, 5, 3},
                        {"rewritten in place", false, true, 5, 3},
                        {"rewritten in place in chunks", false, true, 3500, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Work work(c.rentals);
    work.saveTo = c.saveTo;
    work.linked = c.linked;
    const State converted = StateOf(*work.Done());
    const long changes = work.Changes();
    int finishes = 0, interrupted = 0;
    // Some kills of the first run, and every change of each finish.
    for (long n = 1; n <= changes; n += c.stride) {
      const std::unique_ptr<MemoryFileSystem> killed = KilledRun(work, n);
      ASSERT_NE(killed, nullptr);
      if (!killed->Exists(kJournalFileName)) continue;
      long finishChanges = 0;
      {
        auto counted = work.Disk(*killed);
        KillingFileSystem counting(*counted, 0);
        FinishInterruptedWork(counting, [](const std::string&) {});
        finishChanges = counting.Changes();
        EXPECT_EQ(StateOf(*counted), converted) << "killed before change " << n << ", finished";
      }
      for (long m = 1; m <= finishChanges; ++m) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + ", the finish before its change " +
                     std::to_string(m));
        auto finishing = work.Disk(*killed);
        KillingFileSystem killing(*finishing, m);
        FinishInterruptedWork(killing, [](const std::string&) {});
        ASSERT_NE(killing.Killed(), nullptr);
        auto next = work.Disk(*killing.Killed());
        EXPECT_NO_THROW(FinishInterruptedWork(*next, [](const std::string&) {}));
        EXPECT_EQ(StateOf(*next), converted);
        EXPECT_FALSE(next->Exists(kJournalFileName));
        ++finishes;
      }
      ++interrupted;
    }
    EXPECT_GT(finishes, 10);
    std::cout << "[ kills    ] " << c.what << ": the finish killed at " << finishes << " points of " << interrupted
              << " interrupted runs, each finished by the next start" << std::endl;
  }
}

// The configuration that asks for the conversion, saved by the work itself:
// a kill anywhere leaves the old configuration with the old databases, or a
// journal by which the next start puts the new one in place with every
// database converted. Never the new configuration over unconverted records.
TEST(Journal, TheConfigurationAndItsConversionAreOnePieceOfWork) {
  Work work;
  work.saveTo = true;
  const State converted = StateOf(*work.Done());
  const State old = StateOf(work.original);
  ASSERT_NE(converted.config, old.config);
  const long changes = work.Changes();
  int journalled = 0;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n));
    const std::unique_ptr<MemoryFileSystem> disk = KilledRun(work, n);
    ASSERT_NE(disk, nullptr);
    if (!disk->Exists(kJournalFileName)) {
      EXPECT_EQ(StateOf(*disk), old);
      continue;
    }
    ++journalled;
    FinishInterruptedWork(*disk, [](const std::string&) {});
    EXPECT_EQ(StateOf(*disk), converted);
  }
  EXPECT_GT(journalled, changes / 2);
}

// Once a database is done the journal no longer names it: the main program
// may change it after a kill in the next database, and the start after that
// finishes the rest without calling it changed.
TEST(Journal, ADatabaseDoneIsNoLongerNamedByTheJournal) {
  const Work work;
  const State converted = StateOf(*work.Done());
  // The kill just after the journal is first written: the finish does all.
  std::unique_ptr<MemoryFileSystem> killed;
  for (long n = 1; !killed; ++n) {
    auto disk = KilledRun(work, n);
    ASSERT_NE(disk, nullptr);
    if (disk->Exists(kJournalFileName)) killed = std::move(disk);
  }
  // The finish killed once Rentals is in place, just before the first change
  // to Sales (the first of its converted files made).
  const auto salesStarted = [](const MemoryFileSystem& at) {
    for (const std::string& name : TemporaryNames(at))
      if (name.rfind("Sale", 0) == 0) return true;
    return false;
  };
  std::unique_ptr<MemoryFileSystem> previous;
  for (long m = 1;; ++m) {
    auto finishing = work.Disk(*killed);
    KillingFileSystem killing(*finishing, m);
    FinishInterruptedWork(killing, [](const std::string&) {});
    ASSERT_NE(killing.Killed(), nullptr) << "the finish never reached Sales";
    if (salesStarted(*killing.Killed())) break;
    previous = work.Disk(*killing.Killed());
  }
  ASSERT_NE(previous, nullptr);
  killed = std::move(previous);
  ASSERT_EQ(test::GetDatabase(*killed, DatabaseNo::Rentals), converted.databases[0]);
  // The main program adds to Rentals.
  Bytes index = *killed->Get("rentindx.dta");
  index.insert(index.end(), 22, 0x41);
  killed->Put("rentindx.dta", index);
  EXPECT_NO_THROW(FinishInterruptedWork(*killed, [](const std::string&) {}));
  EXPECT_EQ(killed->Get("rentindx.dta"), index);
  EXPECT_EQ(test::GetDatabase(*killed, DatabaseNo::Sales), converted.databases[2]);
  EXPECT_FALSE(killed->Exists(kJournalFileName));
}

// Files already in place come first in the order of replacement: a converted
// main file put in place by hand while the journal still waits for the index
// is a change since the kill, refused with nothing changed.
TEST(Journal, AFileInPlaceOutOfTheOrderOfReplacementIsRefused) {
  const Work work;
  const long changes = work.Changes();
  std::unique_ptr<MemoryFileSystem> disk;
  for (long n = 1; n <= changes && !disk; ++n) {
    auto killed = KilledRun(work, n);
    if (!killed->Exists(kJournalFileName)) continue;
    const Journal journal = *ReadJournal(*killed);
    if (!journal.pending.empty() && journal.pending[0].replacing && killed->Exists(journal.pending[0].newIndexName) &&
        killed->Exists(journal.pending[0].newMainName))
      disk = std::move(killed);
  }
  ASSERT_NE(disk, nullptr) << "no kill point just before the renames";
  const JournalEntry e = ReadJournal(*disk)->pending[0];
  disk->Rename(e.newMainName, e.main);
  const std::vector<std::string> names = disk->Names();
  std::vector<Bytes> before;
  for (const std::string& name : names) before.push_back(*disk->Get(name));
  EXPECT_THROW(FinishInterruptedWork(*disk, [](const std::string&) {}), DosError);
  ASSERT_EQ(disk->Names(), names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(*disk->Get(names[i]), before[i]) << names[i];
}

// What a kill between the renames of a database's pair may leave beside its
// index, the second link to the old index under the name derived from the
// converted index's, goes when the work is finished.
TEST(Journal, TheLinkKeptToAnOldIndexIsRemovedByTheFinish) {
  const Work work;
  std::unique_ptr<MemoryFileSystem> disk;
  for (long n = 1; !disk; ++n) {
    auto killed = KilledRun(work, n);
    ASSERT_NE(killed, nullptr) << "no kill point just before the renames";
    if (!killed->Exists(kJournalFileName)) continue;
    const Journal journal = *ReadJournal(*killed);
    if (!journal.pending.empty() && journal.pending[0].replacing) disk = std::move(killed);
  }
  const JournalEntry e = ReadJournal(*disk)->pending[0];
  const std::string link = LinkAsideName(e.newIndexName);
  ASSERT_TRUE(IsTemporaryName(link)) << link;
  disk->Put(link, *disk->Get(e.index));
  FinishInterruptedWork(*disk, [](const std::string&) {});
  EXPECT_FALSE(disk->Exists(link));
  EXPECT_EQ(StateOf(*disk), StateOf(*work.Done()));
}

// Every file a piece of work writes is flushed after its last write, before
// it is renamed or, written in place, before the work ends: the conversion
// whichever way its files are replaced, with the configuration or without,
// the district files, and the start that finishes a conversion.
TEST(Journal, EveryFileWrittenIsFlushedBeforeItIsRenamedOrLeft) {
  struct Case {
    const char* what;
    ReplaceWay way;
    bool saveTo;
  };
  const Case cases[] = {{"renamed", ReplaceWay::kRename, false},
                        {"with the configuration", ReplaceWay::kRename, true},
                        {"hard links", ReplaceWay::kRewriteAfterCopy, false},
                        {"a directory that takes no new file", ReplaceWay::kRewrite, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Work work;
    work.saveTo = c.saveTo;
    std::unique_ptr<MemoryFileSystem> disk = CopyOf(work.original);
    for (DatabaseNo db : kAll)
      for (const std::string& name : {SetupFileNames(db).index, SetupFileNames(db).main}) disk->SetReplaceWay(name, c.way);
    FaultyFileSystem logged(*disk);
    work.Run(logged);
    EXPECT_EQ(UnflushedFiles(logged.Log()), std::vector<std::string>{}) << testing::PrintToString(Texts(logged.Log()));
  }
  {
    SCOPED_TRACE("the finishing start");
    const Work work;
    std::unique_ptr<MemoryFileSystem> killed;
    for (long n = 1; !killed; ++n)
      if (auto disk = KilledRun(work, n); disk->Exists(kJournalFileName)) killed = std::move(disk);
    FaultyFileSystem logged(*killed);
    FinishInterruptedWork(logged, [](const std::string&) {});
    EXPECT_EQ(UnflushedFiles(logged.Log()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("the district files");
    MemoryFileSystem fs;
    const Bytes names(28 * 29, 0x41), help(2560, 0x42);
    const WholeFile files[] = {{"District.DTA", 29, names}, {"DISTHELP.DTA", 2560, help}};
    FaultyFileSystem logged(fs);
    ReplaceFilesJournalled(logged, files, JournalWork::kDistricts);
    EXPECT_EQ(UnflushedFiles(logged.Log()), std::vector<std::string>{});
    EXPECT_EQ(fs.Get("District.DTA"), names);
  }
}

// Where the directory takes no new file the records are converted where they
// stand, and each chunk's index records are written before its main records,
// as the description orders the pair.
TEST(Journal, InPlaceTheIndexIsWrittenBeforeTheMainFile) {
  Work work(9000);  // three chunks of records
  std::unique_ptr<MemoryFileSystem> disk = CopyOf(work.original);
  for (const std::string& name : {SetupFileNames(DatabaseNo::Rentals).index, SetupFileNames(DatabaseNo::Rentals).main})
    disk->SetReplaceWay(name, ReplaceWay::kRewrite);
  FaultyFileSystem logged(*disk);
  work.Run(logged);
  std::vector<std::string> writes;
  for (const FileOperation& op : logged.Log())
    if (op.kind == FileOperation::Kind::Write && op.file.rfind("Rent", 0) == 0) writes.push_back(op.Text());
  ASSERT_EQ(writes.size(), 6u) << testing::PrintToString(writes);
  for (std::size_t i = 0; i < writes.size(); ++i)
    EXPECT_EQ(writes[i].rfind(i % 2 == 0 ? "write RentIndx.dta" : "write Rentmain.dta", 0), 0u) << writes[i];
  EXPECT_FALSE(disk->Exists(kJournalFileName));
}

// District.DTA and DISTHELP.DTA killed anywhere between their writes: after
// the next start both are the old files or both the new ones.
TEST(JournalledReplacement, TheDistrictFilesKilledAnywhereAreBothOldOrBothNew) {
  const Bytes oldNames(28 * 29, 0x31), oldHelp(2560, 0x32), names(28 * 29, 0x41), help(2560, 0x42);
  const WholeFile files[] = {{"District.DTA", 29, names}, {"DISTHELP.DTA", 2560, help}};
  const auto fill = [&](MemoryFileSystem& fs) {
    fs.Put("District.DTA", oldNames);
    fs.Put("DISTHELP.DTA", oldHelp);
  };
  long changes = 0;
  {
    MemoryFileSystem fs;
    fill(fs);
    KillingFileSystem counting(fs, 0);
    ReplaceFilesJournalled(counting, files, JournalWork::kDistricts);
    changes = counting.Changes();
    EXPECT_EQ(fs.Names(), (std::vector<std::string>{"DISTHELP.DTA", "District.DTA"}));
  }
  int apart = 0;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n));
    MemoryFileSystem fs;
    fill(fs);
    KillingFileSystem killing(fs, n);
    ReplaceFilesJournalled(killing, files, JournalWork::kDistricts);
    ASSERT_NE(killing.Killed(), nullptr);
    auto disk = CopyOf(*killing.Killed());
    apart += disk->Get("District.DTA") == names && disk->Get("DISTHELP.DTA") == oldHelp ? 1 : 0;
    std::vector<std::string> told;
    FinishInterruptedWork(*disk, [&](const std::string& line) { told.push_back(line); });
    const bool isNew = disk->Get("District.DTA") == names;
    EXPECT_EQ(disk->Get("District.DTA"), isNew ? names : oldNames);
    EXPECT_EQ(disk->Get("DISTHELP.DTA"), isNew ? help : oldHelp);
    EXPECT_FALSE(disk->Exists(kJournalFileName));
    if (!told.empty()) {
      EXPECT_EQ(told[0], "finished the replacement of the district files an earlier run was interrupted in: "
                         "District.DTA and DISTHELP.DTA");
    }
  }
  EXPECT_GT(apart, 0) << "no kill point fell between the renames";
}

// ---------------------------------------------------------------------------
// The journalled replacement of a database's three files, as an import makes it.

// The three files of Rentals as they stand; nothing for a file not there.
struct ThreeFiles {
  std::optional<Bytes> index, main, comment;
  bool operator==(const ThreeFiles&) const = default;
};

const DatabaseFiles kRentals = GeneratorFileNames(DatabaseNo::Rentals);

ThreeFiles FilesOf(const MemoryFileSystem& fs) {
  return {fs.Get(kRentals.index), fs.Get(kRentals.main), fs.Get(kRentals.comment)};
}

ThreeFiles MakeFiles(std::size_t count, std::uint8_t seed) {
  ThreeFiles f{Bytes(22 * count), Bytes(315 * count), Bytes(186 * count)};
  for (Bytes* b : {&*f.index, &*f.main, &*f.comment})
    for (std::size_t k = 0; k < b->size(); ++k) (*b)[k] = static_cast<std::uint8_t>(seed + k * 7);
  return f;
}

void PutFiles(MemoryFileSystem& fs, const ThreeFiles& f) {
  if (f.index) fs.Put(kRentals.index, *f.index);
  if (f.main) fs.Put(kRentals.main, *f.main);
  if (f.comment) fs.Put(kRentals.comment, *f.comment);
}

// The new files written beside the old ones, as the import leaves them for
// the replacement.
NewDatabaseFiles PutNewFiles(MemoryFileSystem& fs, const ThreeFiles& f) {
  NewDatabaseFiles fresh;
  const std::pair<const std::string*, std::string*> slots[] = {
      {&kRentals.index, &fresh.index}, {&kRentals.main, &fresh.main}, {&kRentals.comment, &fresh.comment}};
  const Bytes* bytes[] = {&*f.index, &*f.main, &*f.comment};
  for (std::size_t i = 0; i < 3; ++i) {
    TemporaryFile t = fs.CreateTemporary(*slots[i].first, 1);
    if (!bytes[i]->empty()) t.file->WriteRecords(0, *bytes[i]);
    t.file->Close();
    *slots[i].second = t.name;
  }
  return fresh;
}

struct Replaced {
  const char* what;
  ThreeFiles before;
};
const Replaced kReplaced[] = {
    {"over a database of 9 properties", MakeFiles(9, 1)},
    {"where there was no database", {}},
    {"over a database with no comment file", {MakeFiles(4, 2).index, MakeFiles(4, 2).main, std::nullopt}},
};
const ThreeFiles kNew = MakeFiles(5, 3);

// A kill just before each change of the replacement, then a start: with a
// journal left, the start puts the new files in place; without one the
// database is wholly old or wholly new. Never a mix after the start.
TEST(JournalledReplacement, AStartFinishesAReplacementAKillLeftAtAnyPoint) {
  for (const Replaced& r : kReplaced) {
    SCOPED_TRACE(r.what);
    long changes = 0;
    {
      MemoryFileSystem fs;
      PutFiles(fs, r.before);
      const NewDatabaseFiles fresh = PutNewFiles(fs, kNew);
      KillingFileSystem counting(fs, 0);
      ReplaceDatabaseJournalled(counting, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh);
      changes = counting.Changes();
      EXPECT_EQ(FilesOf(fs), kNew);
      EXPECT_EQ(TemporaryNames(fs), std::vector<std::string>{}) << "the kept copies are removed";
      EXPECT_FALSE(fs.Exists(kJournalFileName));
    }
    int finished = 0, mixed = 0;
    for (long n = 1; n <= changes; ++n) {
      SCOPED_TRACE("killed before change " + std::to_string(n));
      MemoryFileSystem running;
      PutFiles(running, r.before);
      const NewDatabaseFiles fresh = PutNewFiles(running, kNew);
      KillingFileSystem killing(running, n);
      ReplaceDatabaseJournalled(killing, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh);
      ASSERT_NE(killing.Killed(), nullptr);
      std::unique_ptr<MemoryFileSystem> disk = CopyOf(*killing.Killed());
      const ThreeFiles killed = FilesOf(*disk);
      const bool journalled = disk->Exists(kJournalFileName);
      mixed += killed != r.before && killed != kNew ? 1 : 0;
      std::vector<std::string> told;
      FinishInterruptedWork(*disk, [&](const std::string& line) { told.push_back(line); });
      EXPECT_FALSE(disk->Exists(kJournalFileName));
      if (journalled) {
        EXPECT_EQ(FilesOf(*disk), kNew);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "finished the import an earlier run was interrupted in: rentcomm.dta, rentindx.dta and "
                           "rentmain.dta");
        ++finished;
      } else {
        EXPECT_TRUE(killed == r.before || killed == kNew);
        EXPECT_EQ(FilesOf(*disk), killed);
      }
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(mixed, 0) << "no kill point fell between the renames";
  }
}

// The same over files that other links share, rewritten in place from their
// new files, the main file in more than one chunk: a kill in the middle of a
// rewrite is finished from the new file the journal names.
TEST(JournalledReplacement, AReplacementRewrittenInPlaceIsFinishedFromAKillAtAnyPoint) {
  const ThreeFiles before = MakeFiles(9, 1), fresh = MakeFiles(3500, 3);
  const auto linked = [](MemoryFileSystem& fs) {
    for (const std::string* name : {&kRentals.index, &kRentals.main, &kRentals.comment})
      fs.SetReplaceWay(*name, ReplaceWay::kRewriteAfterCopy);
  };
  long changes = 0;
  {
    MemoryFileSystem fs;
    PutFiles(fs, before);
    const NewDatabaseFiles made = PutNewFiles(fs, fresh);
    linked(fs);
    KillingFileSystem counting(fs, 0);
    ReplaceDatabaseJournalled(counting, test::SampleConfig(), DatabaseNo::Rentals, kRentals, made);
    changes = counting.Changes();
    EXPECT_EQ(FilesOf(fs), fresh);
  }
  int finished = 0;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n));
    MemoryFileSystem running;
    PutFiles(running, before);
    const NewDatabaseFiles made = PutNewFiles(running, fresh);
    linked(running);
    KillingFileSystem killing(running, n);
    ReplaceDatabaseJournalled(killing, test::SampleConfig(), DatabaseNo::Rentals, kRentals, made);
    ASSERT_NE(killing.Killed(), nullptr);
    std::unique_ptr<MemoryFileSystem> disk = CopyOf(*killing.Killed());
    linked(*disk);
    const bool journalled = disk->Exists(kJournalFileName);
    const ThreeFiles killed = FilesOf(*disk);
    EXPECT_NO_THROW(FinishInterruptedWork(*disk, [](const std::string&) {}));
    EXPECT_EQ(FilesOf(*disk), journalled ? fresh : killed);
    if (!journalled) {
      EXPECT_TRUE(killed == before || killed == fresh);
    }
    finished += journalled ? 1 : 0;
  }
  EXPECT_GT(finished, 3);
}

// Every file operation of the replacement failed in turn with each error it
// can meet: the failure is reported with the database as it was, no journal and
// no temporary file left; or it came after the database was replaced (the
// removal of the journal, reported; of a kept copy, not).
TEST(JournalledReplacement, AReportedFailureAtAnyStepLeavesTheOldFiles) {
  for (const Replaced& r : kReplaced) {
    SCOPED_TRACE(r.what);
    long operations = 0;
    {
      MemoryFileSystem fs;
      PutFiles(fs, r.before);
      const NewDatabaseFiles fresh = PutNewFiles(fs, kNew);
      FaultyFileSystem counting(fs);
      ReplaceDatabaseJournalled(counting, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh);
      operations = counting.Operations();
    }
    int undone = 0;
    for (long n = 1; n <= operations; ++n) {
      for (const int code : {kAccessDenied, kDiskWriteError}) {
        MemoryFileSystem fs;
        PutFiles(fs, r.before);
        const NewDatabaseFiles fresh = PutNewFiles(fs, kNew);
        FaultyFileSystem faulty(fs);
        faulty.FailOperation(n, code);
        std::string failed;
        try {
          ReplaceDatabaseJournalled(faulty, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh);
        } catch (const DosError& e) {
          failed = e.Report();
        }
        const std::string op = faulty.Log().at(static_cast<std::size_t>(n - 1)).Text();
        SCOPED_TRACE("failed " + op + " with " + std::to_string(code) + ": " + failed);
        const bool afterwards = op.rfind("remove", 0) == 0;
        if (!failed.empty() && !(afterwards && op.find(kJournalFileName) != std::string::npos)) {
          EXPECT_EQ(FilesOf(fs), r.before);
          EXPECT_FALSE(fs.Exists(kJournalFileName));
          EXPECT_EQ(TemporaryNames(fs), std::vector<std::string>{});
          EXPECT_EQ(failed.find(".~qv"), std::string::npos) << "the report names a file the user knows";
          ++undone;
        } else {
          EXPECT_TRUE(afterwards) << "only a removal after the replacement may fail and leave the new files";
          EXPECT_EQ(FilesOf(fs), kNew);
        }
      }
    }
    EXPECT_GT(undone, 10);
  }
}

// The renames after the journal's and the comment file's fail, so the comment
// file, already replaced, cannot be put back either: the journal stays with the new files, and the
// next start finishes the replacement.
TEST(JournalledReplacement, AFailureThatCannotBeUndoneIsFinishedAtTheNextStart) {
  class RenamesFail : public FaultyFileSystem {
   public:
    using FaultyFileSystem::FaultyFileSystem;
    void Rename(const std::string& from, const std::string& to) override {
      if (++renames_ > 2) throw DosError(kAccessDenied, to);
      FaultyFileSystem::Rename(from, to);
    }

   private:
    int renames_ = 0;
  };
  MemoryFileSystem fs;
  PutFiles(fs, kReplaced[0].before);
  const NewDatabaseFiles fresh = PutNewFiles(fs, kNew);
  RenamesFail failing(fs);
  EXPECT_THROW(ReplaceDatabaseJournalled(failing, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh),
               DosError);
  EXPECT_TRUE(fs.Exists(kJournalFileName));
  EXPECT_EQ(fs.Get(kRentals.comment), kNew.comment);
  EXPECT_EQ(fs.Get(kRentals.index), kReplaced[0].before.index);
  std::vector<std::string> told;
  FinishInterruptedWork(fs, [&](const std::string& line) { told.push_back(line); });
  EXPECT_EQ(FilesOf(fs), kNew);
  EXPECT_EQ(told.size(), 1u);
}

// The main program changed a file the journal of an import lists: nothing is
// changed and the report says the import was interrupted.
TEST(JournalledReplacement, AChangedFileStopsTheFinishOfAnImport) {
  MemoryFileSystem running;
  PutFiles(running, kReplaced[0].before);
  const NewDatabaseFiles fresh = PutNewFiles(running, kNew);
  // The kill just before the first rename (the comment file's).
  long renameAt = 0;
  {
    MemoryFileSystem fs;
    PutFiles(fs, kReplaced[0].before);
    const NewDatabaseFiles f = PutNewFiles(fs, kNew);
    FaultyFileSystem counting(fs);
    ReplaceDatabaseJournalled(counting, test::SampleConfig(), DatabaseNo::Rentals, kRentals, f);
    long changes = 0;
    for (const FileOperation& op : counting.Log()) {
      const bool change = op.kind != FileOperation::Kind::Read && op.kind != FileOperation::Kind::Open &&
                          op.kind != FileOperation::Kind::Close && op.kind != FileOperation::Kind::Flush;
      changes += change ? 1 : 0;
      if (op.kind == FileOperation::Kind::Rename && op.target == kRentals.comment) {
        renameAt = changes;
        break;
      }
    }
  }
  ASSERT_GT(renameAt, 0);
  KillingFileSystem killing(running, renameAt);
  ReplaceDatabaseJournalled(killing, test::SampleConfig(), DatabaseNo::Rentals, kRentals, fresh);
  std::unique_ptr<MemoryFileSystem> disk = CopyOf(*killing.Killed());
  ASSERT_TRUE(disk->Exists(kJournalFileName));
  ASSERT_EQ(FilesOf(*disk), kReplaced[0].before);
  Bytes main = *disk->Get(kRentals.main);
  main[3] ^= 0xFF;
  disk->Put(kRentals.main, main);
  try {
    FinishInterruptedWork(*disk, [](const std::string&) { ADD_FAILURE() << "told"; });
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Report(),
              "Runtime error 5: QVJOURNL.DAT: rentcomm.dta, rentindx.dta and rentmain.dta changed since their import "
              "was interrupted; nothing was changed: check them (restore them from a backup to have the import "
              "finished), then remove QVJOURNL.DAT");
  }
  EXPECT_EQ(disk->Get(kRentals.main), main);
  EXPECT_EQ(disk->Get(kRentals.comment), kReplaced[0].before.comment);
}

}  // namespace
}  // namespace qv
