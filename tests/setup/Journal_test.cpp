// The journal of the three-database conversion: its text, and what a start
// does with the journal a kill left at every point of the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ConvertDatabaseFiles.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/testing/MemoryFileSystem.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/setup/Scenario_support.h"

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
  Work() {
    to.EuropeanDates = from.EuropeanDates == 'Y' ? 'N' : 'Y';
    to.MaxRent = from.MaxRent + 1000;
    to.MetricAreas = from.MetricAreas == 'Y' ? 'N' : 'Y';
    test::PutDatabase(original, DatabaseNo::Rentals, Database(5, 1));
    test::PutDatabase(original, DatabaseNo::Sales, Database(3, 2));  // no Re-calls
  }
  void Run(FileSystem& fs) const {
    ConvertJournalled(fs, from, to, SetupFileNames, [](DatabaseNo) { return ConversionProgress{}; });
  }
};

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
  for (const std::string& damaged :
       {text.substr(0, text.size() - 1), text.substr(0, text.size() / 2), std::string("QUORVEL JOURNAL 2") + text.substr(17),
        text + "more\n", std::string()}) {
    EXPECT_EQ(Journal::Decode(damaged), std::nullopt) << damaged;
  }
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

}  // namespace
}  // namespace qv
