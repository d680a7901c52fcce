// qvdata sync: the mirror equal, table by table, to a fresh sqlite export of
// the same files after each kind of change (SQLite and a PostgreSQL server of
// the test's own), only changed rows written, branches side by side, a kill at
// every step of the transaction followed by a sync, bad targets and branches
// refused with nothing changed, and --watch following edits, replacements, a
// server that goes away and a SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "common/PropertyRecords.h"
#include "qvdata/Mirror.h"
#include "tests/qvdata/Postgres_support.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using test::HaveProgram;
using test::PostgresCluster;
using test::RunQvdata;

// Generated databases with awkward texts in the first rental.
struct Agency {
  explicit Agency(std::array<int, 3> counts = {40, 7, 25}) {
    dbs = test::GenerateDirectory(dir.Path(), test::TestConfig(true, true), counts);
    dbs[0][0].comment.Remark1 = "O'Brien's \\ flat; \x0D\x0A\t\"-- quiet\" \x9C" "50";
    dbs[0][0].main.BuildingName = "'); DROP TABLE sales; --";
    test::WriteDatabase(dir.Path(), DatabaseNo::Rentals, dbs[0]);
    // The sync waits for files that changed a moment ago to stand still.
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  e2e::TempDir dir;
  test::GeneratedDatabases dbs;
};

// Rewrites record k of `file` in place, as the main program writes it.
template <class R>
void EditRecord(const std::string& path, std::uint64_t k, const std::function<void(R&)>& edit) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << path;
  std::array<std::uint8_t, R::kSize> bytes{};
  f.seekg(static_cast<std::streamoff>(k * R::kSize));
  f.read(reinterpret_cast<char*>(bytes.data()), R::kSize);
  R record = R::Decode(bytes);
  edit(record);
  const auto out = record.Encode();
  f.seekp(static_cast<std::streamoff>(k * R::kSize));
  f.write(reinterpret_cast<const char*>(out.data()), R::kSize);
}

// The columns of a mirror table but the branch, as the export has them.
std::string ExportColumns(MirrorTable t) {
  std::string cols;
  for (const MirrorColumn& c : MirrorColumns(t, SqlDialect::Sqlite))
    if (c.Name != "branch") cols += (cols.empty() ? "" : ", ") + c.Name;
  return cols;
}

std::string OrderOf(MirrorTable t) { return std::string(MirrorKeyColumn(t)); }

// The differences between the SQLite mirror's rows of `branch` and the export
// at `exported`, table by table (values and their storage classes); empty
// when equal.
std::string SqliteDifferences(const std::string& mirror, const std::string& exported, const std::string& branch) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(mirror.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "no mirror";
  std::string diff;
  sqlite3_stmt* attach = nullptr;
  sqlite3_prepare_v2(db, "ATTACH ? AS e", -1, &attach, nullptr);
  sqlite3_bind_text(attach, 1, exported.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach) != SQLITE_DONE) diff = "export not attached";
  sqlite3_finalize(attach);
  for (const MirrorTable t : kMirrorTables) {
    const std::string name(MirrorTableName(t));
    std::string typed;
    for (const MirrorColumn& c : MirrorColumns(t, SqlDialect::Sqlite))
      if (c.Name != "branch") typed += (typed.empty() ? "" : ", ") + c.Name + ", typeof(" + c.Name + ")";
    const std::string mine = "SELECT " + typed + " FROM main." + name + " WHERE branch = ?1";
    const std::string theirs = "SELECT " + typed + " FROM e." + name;
    for (const auto& [what, sql] :
         std::map<std::string, std::string>{{"only in the mirror", mine + " EXCEPT " + theirs},
                                            {"only in the export", theirs + " EXCEPT " + mine},
                                            {"rows", "SELECT (SELECT count(*) FROM main." + name +
                                                         " WHERE branch = ?1) - (SELECT count(*) FROM e." + name + ")"}}) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM (" + sql + ")").c_str(), -1, &s, nullptr) != SQLITE_OK) {
        diff += name + ": " + sqlite3_errmsg(db) + "\n";
        continue;
      }
      sqlite3_bind_text(s, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
      if (what == "rows") {
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        sqlite3_bind_text(s, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
      }
      if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) != 0)
        diff += name + ": " + what + " " + std::to_string(sqlite3_column_int64(s, 0)) + "\n";
      sqlite3_finalize(s);
    }
  }
  sqlite3_close(db);
  return diff;
}

// A fresh sqlite export of the directory's files.
std::string Export(const Agency& a) {
  const auto r = RunQvdata("export --format sqlite -f -o expected.sqlite", a.dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return a / "expected.sqlite";
}

// Every table of the PostgreSQL mirror's rows of `branch` as psql prints them,
// against the export's rows as the sqlite3 program prints them.
std::string PostgresDifferences(const PostgresCluster& pg, const std::string& database, const std::string& exported,
                                const std::string& branch) {
  std::string mine, theirs;
  for (const MirrorTable t : kMirrorTables) {
    const std::string name(MirrorTableName(t));
    mine += "SELECT " + ExportColumns(t) + " FROM " + name + " WHERE branch = '" + branch + "' ORDER BY " +
            OrderOf(t) + ";\n";
    theirs += "SELECT " + ExportColumns(t) + " FROM " + name + " ORDER BY " + OrderOf(t) + ";\n";
  }
  const auto p = pg.Psql(database, mine);
  if (p.exitCode != 0) return "psql: " + p.err;
  const auto s = e2e::RunHeadless("sqlite3 -bail -separator '|' '" + exported + "'", "/", theirs);
  if (s.exitCode != 0) return "sqlite3: " + s.err;
  if (p.out == s.out) return "";
  // The first line that differs.
  std::istringstream a(p.out), b(s.out);
  std::string la, lb;
  int line = 1;
  for (; std::getline(a, la) && std::getline(b, lb) && la == lb; ++line) {
  }
  return "line " + std::to_string(line) + ":\n mirror " + la + "\n export " + lb + "\n";
}

// One kind of change, made to the files by hand or by another program, and
// what the sync says of it.
struct Change {
  const char* what;
  std::function<void(Agency&)> make;
  std::vector<std::string> said;  // lines the sync prints
};

std::vector<Change> Changes() {
  return {
      {"a price edited in place",
       [](Agency& a) { EditRecord<MainRecord>(a / "RENTMAIN.DTA", 3, [](MainRecord& m) { m.Price += 1000; }); },
       {"qvdata: rentals: 1 changed, 0 new, 0 removed", "qvdata: sales: 0 changed, 0 new, 0 removed"}},
      {"a property marked deleted",
       [](Agency& a) { EditRecord<IndexRecord>(a / "SALEINDX.DTA", 5, [](IndexRecord& i) { i.Deleted = 1; }); },
       {"qvdata: sales: 1 changed, 0 new, 0 removed"}},
      {"a database cut shorter",
       [](Agency& a) {
         std::filesystem::resize_file(a / "SALEINDX.DTA", 20 * IndexRecord::kSize);
         std::filesystem::resize_file(a / "SALEMAIN.DTA", 20 * MainRecord::kSize);
         std::filesystem::resize_file(a / "SALECOMM.DTA", 20 * CommentRecord::kSize);
       },
       {"qvdata: sales: 0 changed, 0 new, 5 removed"}},
      {"a conversion by qvsetup --set",
       [](Agency& a) {
         const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvsetup --set european_dates=false", a.dir.Path(), "");
         ASSERT_EQ(r.exitCode, 0) << r.err;
       },
       {"qvdata: rentals: 40 changed, 0 new, 0 removed", "qvdata: config: 2 changed, 0 new, 0 removed"}},
      {"new district names",
       [](Agency& a) {
         std::string names;
         for (int d = 1; d <= 28; ++d) names += d == 4 ? "NEW TOWN\n" : "DISTRICT " + std::to_string(d) + "\n";
         std::ofstream(a / "names.txt") << names;
         const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvsetup --districts names.txt", a.dir.Path(), "");
         ASSERT_EQ(r.exitCode, 0) << r.err;
       },
       {"qvdata: districts: "}},
      {"a new qvtest generation",
       [](Agency& a) {
         const auto r =
             e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest --seed 7 --properties 100 --yes", a.dir.Path(), "");
         ASSERT_EQ(r.exitCode, 0) << r.err;
       },
       {"qvdata: recalls: 7 changed, 13 new, 0 removed", "qvdata: sales: 20 changed, 20 new, 0 removed"}},
      {"nothing changed", [](Agency&) {},
       {"qvdata: rentals: 0 changed, 0 new, 0 removed\nqvdata: recalls: 0 changed, 0 new, 0 removed\n"
        "qvdata: sales: 0 changed, 0 new, 0 removed\n"}},
  };
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(SyncSqlite, EachChangeLeavesTheMirrorEqualToAFreshExport) {
  Agency a;
  const auto first = RunQvdata("sync", a.dir.Path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(Contains(first.err, "qvdata: rentals: 0 changed, 40 new, 0 removed")) << first.err;
  EXPECT_EQ(SqliteDifferences(a / "quorvel-mirror.sqlite", Export(a), ""), "");
  for (const Change& c : Changes()) {
    c.make(a);
    const auto r = RunQvdata("sync", a.dir.Path());
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    for (const std::string& line : c.said) EXPECT_TRUE(Contains(r.err, line)) << c.what << "\n" << r.err;
    EXPECT_EQ(SqliteDifferences(a / "quorvel-mirror.sqlite", Export(a), ""), "") << c.what;
  }
}

// The sqlite3 program's rowid of every row: a row written again gets a new one
// (INSERT OR REPLACE), one left alone keeps it.
TEST(SyncSqlite, ARowThatDidNotChangeIsNotWritten) {
  Agency a;
  ASSERT_EQ(RunQvdata("sync", a.dir.Path()).exitCode, 0);
  const auto rowids = [&] {
    return e2e::RunHeadless("sqlite3 quorvel-mirror.sqlite 'SELECT record_no, rowid FROM rentals ORDER BY record_no'",
                            a.dir.Path(), "")
        .out;
  };
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)";
  const std::string before = rowids();
  EditRecord<MainRecord>(a / "RENTMAIN.DTA", 7, [](MainRecord& m) { m.Price = 12345; });
  ASSERT_EQ(RunQvdata("sync", a.dir.Path()).exitCode, 0);
  const std::string after = rowids();
  std::istringstream b(before), c(after);
  int differing = 0;
  for (std::string x, y; std::getline(b, x) && std::getline(c, y);) differing += x != y ? 1 : 0;
  EXPECT_EQ(differing, 1) << before << "\n---\n" << after;
}

TEST(SyncSqlite, BadTargetsAndBranchesChangeNothing) {
  Agency a;
  // An export is no mirror: refused, left byte for byte.
  ASSERT_EQ(RunQvdata("export --format sqlite -o export.sqlite", a.dir.Path()).exitCode, 0);
  const auto exported = test::ReadText(a / "export.sqlite");
  std::ofstream(a / "notes.txt") << "not a database at all, but a page of notes\n";
  const struct {
    const char* args;
    int code;
    const char* said;
  } cases[] = {
      {"sync --to export.sqlite", 65, "export.sqlite"},
      {"sync --to notes.txt", 65, "notes.txt"},
      {"sync --to no-such-folder/mirror.sqlite", 3, "no-such-folder/mirror.sqlite"},
      {"sync --to mysql://head-office/agency", 64, "mysql:"},
      {"sync --branch 'north;DROP TABLE rentals'", 64, "not a plain name"},
  };
  for (const auto& c : cases) {
    const auto r = RunQvdata(c.args, a.dir.Path());
    EXPECT_EQ(r.exitCode, c.code) << c.args << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.said)) << c.args << "\n" << r.err;
  }
  EXPECT_TRUE(test::ReadText(a / "export.sqlite") == exported) << "the export was changed";
  EXPECT_EQ(test::ReadText(a / "notes.txt"), "not a database at all, but a page of notes\n");
  EXPECT_FALSE(e2e::FileExists(a / "quorvel-mirror.sqlite"));
}

TEST(SyncSqlite, WaitsForNoRunAndRefusesAJournal) {
  Agency a;
  ASSERT_EQ(RunQvdata("sync", a.dir.Path()).exitCode, 0);
  EditRecord<MainRecord>(a / "RENTMAIN.DTA", 1, [](MainRecord& m) { m.Price = 1; });
  {
    // A run that writes holds the directory's lock.
    const int fd = ::open(a.dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto r = RunQvdata("sync", a.dir.Path());
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_TRUE(Contains(r.err, "in use by another run")) << r.err;
    ::close(fd);
  }
  const std::string mirrored = test::ReadText(a / "quorvel-mirror.sqlite");
  std::ofstream(a / "QVJOURNL.DAT") << "journal";
  const auto r = RunQvdata("sync", a.dir.Path());
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_TRUE(Contains(r.err, "QVJOURNL.DAT")) << r.err;
  EXPECT_TRUE(test::ReadText(a / "quorvel-mirror.sqlite") == mirrored) << "the mirror was changed";
  // Refused before anything is opened: no new mirror either.
  EXPECT_EQ(RunQvdata("sync --to other.sqlite", a.dir.Path()).exitCode, 5);
  EXPECT_FALSE(e2e::FileExists(a / "other.sqlite"));
  std::filesystem::remove(a / "QVJOURNL.DAT");
  ASSERT_EQ(RunQvdata("sync", a.dir.Path()).exitCode, 0);
  EXPECT_EQ(SqliteDifferences(a / "quorvel-mirror.sqlite", Export(a), ""), "");
}

// A sync killed (SIGKILL) at step n of its transaction, then a sync: the
// mirror equal to the files, for every n, from an empty mirror and over one.
// `reset` empties the target, `differences` compares it with an export.
void KillAtEveryStep(Agency& a, const std::string& to, const std::function<void()>& reset,
                     const std::function<std::string(const std::string&)>& differences) {
  // A changed rental, and Re-calls growing back to 7 or cut to 4.
  const auto change = [&](int round) {
    EditRecord<MainRecord>(a / "RENTMAIN.DTA", 2, [round](MainRecord& m) { m.Price = 5000 + round; });
    test::WriteDatabase(a.dir.Path(), DatabaseNo::Recalls, a.dbs[1]);
    if (round % 2 == 0) {
      std::filesystem::resize_file(a / "RECLINDX.DTA", 4 * IndexRecord::kSize);
      std::filesystem::resize_file(a / "RECLMAIN.DTA", 4 * MainRecord::kSize);
      std::filesystem::resize_file(a / "RECLCOMM.DTA", 4 * CommentRecord::kSize);
    }
  };
  for (const bool fresh : {true, false}) {
    int completed = 0;
    for (int step = 1; completed == 0 && step < 400; ++step) {
      if (fresh) reset();
      if (!fresh) change(step);
      const auto r = e2e::RunHeadless("QVDATA_SYNC_KILL_AT_STEP=" + std::to_string(step) + " exec " +
                                          std::string(QV_BIN_DIR) + "/qvdata sync --to '" + to + "'",
                                      a.dir.Path(), "");
      if (r.exitCode == 0) {
        completed = step;
      } else {
        // Killed: the shell's 128 + 9, or the end by the signal itself.
        ASSERT_TRUE(r.exitCode == 128 + SIGKILL || r.exitCode == -1) << "step " << step << ": " << r.exitCode << "\n" << r.err;
      }
      const auto again = RunQvdata("sync --to '" + to + "'", a.dir.Path());
      ASSERT_EQ(again.exitCode, 0) << "step " << step << "\n" << again.err;
      const std::string diff = differences(Export(a));
      ASSERT_EQ(diff, "") << (fresh ? "first sync" : "later sync") << " killed at step " << step;
    }
    EXPECT_GT(completed, 3) << "a sync has several steps";
  }
}

TEST(SyncSqlite, AKillAtEveryStepThenASyncGivesTheFiles) {
  Agency a({6, 7, 4});
  KillAtEveryStep(
      a, "mirror.sqlite",
      [&] {
        for (const char* f : {"mirror.sqlite", "mirror.sqlite-wal", "mirror.sqlite-shm"}) std::filesystem::remove(a / f);
      },
      [&](const std::string& exported) { return SqliteDifferences(a / "mirror.sqlite", exported, ""); });
}


// A cluster with one empty database, or the reason for skipping.
#define QV_NEED_POSTGRES(pg)                                                              \
  PostgresCluster pg;                                                                     \
  if (!pg.Running()) GTEST_SKIP() << "PostgreSQL cannot be started here: " << pg.Why(); \
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)"

void CreateDatabase(const PostgresCluster& pg, const std::string& name) {
  const auto r = pg.Psql("postgres", "DROP DATABASE IF EXISTS " + name + ";\nCREATE DATABASE " + name + ";\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST(SyncPostgres, EachChangeLeavesTheMirrorEqualToAFreshExport) {
  QV_NEED_POSTGRES(pg);
  CreateDatabase(pg, "agency");
  Agency a;
  const std::string to = " --to '" + pg.Uri("agency") + "'";
  const auto first = RunQvdata("sync" + to, a.dir.Path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(PostgresDifferences(pg, "agency", Export(a), ""), "");
  for (const Change& c : Changes()) {
    c.make(a);
    const auto r = RunQvdata("sync" + to, a.dir.Path());
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    for (const std::string& line : c.said) EXPECT_TRUE(Contains(r.err, line)) << c.what << "\n" << r.err;
    EXPECT_EQ(PostgresDifferences(pg, "agency", Export(a), ""), "") << c.what;
  }
  // The types of the export's PostgreSQL script, the key with the branch first.
  const auto typed = pg.Psql("agency",
                             "SELECT pg_typeof(entry_date_iso), pg_typeof(price) FROM rentals LIMIT 1;\n"
                             "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i CROSS JOIN LATERAL "
                             "unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON a.attrelid = "
                             "i.indrelid AND a.attnum = k.attnum WHERE i.indrelid = 'rentals'::regclass AND "
                             "i.indisprimary;\n");
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_EQ(typed.out, "date|integer\nbranch,record_no\n");
}

// PostgreSQL's xmin of a row is the transaction that wrote it last.
TEST(SyncPostgres, OneChangedPropertyIsOneRowWritten) {
  QV_NEED_POSTGRES(pg);
  CreateDatabase(pg, "agency");
  Agency a;
  const std::string to = " --to '" + pg.Uri("agency") + "'";
  ASSERT_EQ(RunQvdata("sync" + to, a.dir.Path()).exitCode, 0);
  const std::string versions =
      "SELECT 'r', record_no, xmin FROM rentals UNION ALL SELECT 'c', record_no, xmin FROM recalls UNION ALL "
      "SELECT 's', record_no, xmin FROM sales UNION ALL SELECT 'd', code, xmin FROM districts UNION ALL "
      "SELECT 'k', 0, xmin FROM config UNION ALL SELECT source, block, xmin FROM qvdata_mirror_digests ORDER BY 1, 2;\n";
  const auto before = pg.Psql("agency", versions);
  ASSERT_EQ(before.exitCode, 0) << before.err;
  const auto unchanged = RunQvdata("sync" + to, a.dir.Path());
  ASSERT_EQ(unchanged.exitCode, 0) << unchanged.err;
  EXPECT_EQ(pg.Psql("agency", versions).out, before.out) << "nothing changed: nothing written";

  EditRecord<MainRecord>(a / "SALEMAIN.DTA", 11, [](MainRecord& m) { m.Price = 777777; });
  const auto r = RunQvdata("sync" + to, a.dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "qvdata: sales: 1 changed, 0 new, 0 removed")) << r.err;
  const auto after = pg.Psql("agency", versions);
  std::istringstream b(before.out), c(after.out);
  std::vector<std::string> differing;
  for (std::string x, y; std::getline(b, x) && std::getline(c, y);)
    if (x != y) differing.push_back(y.substr(0, y.rfind('|')));
  EXPECT_EQ(differing, (std::vector<std::string>{"s|11", "sales|0"}));
  EXPECT_EQ(PostgresDifferences(pg, "agency", Export(a), ""), "");
}

TEST(SyncPostgres, TwoBranchesShareOneDatabaseAndNeverTouchEachOther) {
  QV_NEED_POSTGRES(pg);
  CreateDatabase(pg, "head_office");
  Agency north, south({12, 30, 9});
  const std::string to = " --to '" + pg.Uri("head_office") + "'";
  ASSERT_EQ(RunQvdata("sync --branch north" + to, north.dir.Path()).exitCode, 0);
  ASSERT_EQ(RunQvdata("sync --branch south" + to, south.dir.Path()).exitCode, 0);
  const std::string southExport = Export(south);
  EXPECT_EQ(PostgresDifferences(pg, "head_office", Export(north), "north"), "");
  EXPECT_EQ(PostgresDifferences(pg, "head_office", southExport, "south"), "");

  const auto southRows = [&] {
    return pg.Psql("head_office", "SELECT record_no, xmin FROM sales WHERE branch = 'south' ORDER BY 1;\n").out;
  };
  const std::string southBefore = southRows();
  // North shrinks to 3 rentals and changes a remark: south stays as it was.
  std::filesystem::resize_file(north / "RENTINDX.DTA", 3 * IndexRecord::kSize);
  std::filesystem::resize_file(north / "RENTMAIN.DTA", 3 * MainRecord::kSize);
  std::filesystem::resize_file(north / "RENTCOMM.DTA", 3 * CommentRecord::kSize);
  EditRecord<CommentRecord>(north / "SALECOMM.DTA", 0, [](CommentRecord& c) { c.Remark2 = "Sold subject to contract"; });
  const auto r = RunQvdata("sync --branch north" + to, north.dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "qvdata: rentals: 0 changed, 0 new, 37 removed")) << r.err;
  EXPECT_EQ(PostgresDifferences(pg, "head_office", Export(north), "north"), "");
  EXPECT_EQ(PostgresDifferences(pg, "head_office", southExport, "south"), "");
  EXPECT_EQ(southRows(), southBefore);
  // Without --branch: a third set of rows, under the empty name.
  ASSERT_EQ(RunQvdata("sync" + to, south.dir.Path()).exitCode, 0);
  EXPECT_EQ(PostgresDifferences(pg, "head_office", southExport, ""), "");
  EXPECT_EQ(pg.Psql("head_office", "SELECT branch, count(*) FROM rentals GROUP BY branch ORDER BY 1;\n").out,
            "|12\nnorth|3\nsouth|12\n");
}

TEST(SyncPostgres, AKillAtEveryStepThenASyncGivesTheFiles) {
  QV_NEED_POSTGRES(pg);
  Agency a({6, 7, 4});
  CreateDatabase(pg, "agency");
  KillAtEveryStep(
      a, pg.Uri("agency"), [&] { CreateDatabase(pg, "agency"); },
      [&](const std::string& exported) { return PostgresDifferences(pg, "agency", exported, ""); });
}

TEST(SyncPostgres, AServerOutOfReachIsOneLineWithoutThePassword) {
  QV_NEED_POSTGRES(pg);
  Agency a;
  const std::string missing = a / "no-server";
  const struct {
    std::string uri;
  } cases[] = {
      {"postgresql://qv:Sekret-4711@/agency?host=" + missing},
      {"postgres:///agency?host=" + missing + "&password=Sekret-4711&user=qv"},
      {"postgresql://qv:Sekret-4711@/agency?host=" + missing + "&sslmode=bogus"},
  };
  for (const auto& c : cases) {
    const auto r = RunQvdata("sync --to '" + c.uri + "'", a.dir.Path());
    EXPECT_TRUE(r.exitCode == 75 || r.exitCode == 64) << c.uri << "\n" << r.err;
    EXPECT_FALSE(Contains(r.err + r.out, "Sekret")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.exitCode == 64 ? 3 : 1) << r.err;
  }
  EXPECT_EQ(RunQvdata("sync --to '" + cases[0].uri + "'", a.dir.Path()).exitCode, 75);
  // A database whose tables are another program's: refused, nothing changed.
  CreateDatabase(pg, "other");
  ASSERT_EQ(pg.Psql("other", "CREATE TABLE rentals (id INTEGER);\n").exitCode, 0);
  const auto r = RunQvdata("sync --to '" + pg.Uri("other") + "'", a.dir.Path());
  EXPECT_EQ(r.exitCode, 65) << r.err;
  EXPECT_TRUE(Contains(r.err, "rentals")) << r.err;
  EXPECT_EQ(pg.Psql("other", "SELECT count(*) FROM pg_tables WHERE schemaname = 'public';\n").out, "1\n");
}


// `qvdata sync --watch ARGS` running in the background in `dir`, its
// standard error in watch.err there.
class Watcher {
 public:
  Watcher(const std::string& args, const std::string& dir) : dir_(dir) {
    const std::string command =
        "exec " + std::string(QV_BIN_DIR) + "/qvdata sync --watch " + args + " 2>watch.err </dev/null >/dev/null";
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Watcher() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  std::string Err() const { return test::ReadText(dir_ + "/watch.err"); }
  // Sends `signal` and waits for the end: the exit status, 128 + n for an end by signal n.
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Waits until `condition` holds, for a minute at most (a busy machine is slow,
// the test only needs the condition to come true).
bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
  return n;
}

// What a watch must not leave: SQLite's journals, temporary files.
std::vector<std::string> LeftBehind(const Agency& a) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(a.dir.Path())) {
    const std::string name = e.path().filename().string();
    if (Contains(name, "-wal") || Contains(name, "-shm") || Contains(name, "-journal") || Contains(name, ".~qv"))
      left.push_back(name);
  }
  return left;
}

TEST(SyncWatch, FollowsEditsInPlaceAndReplacementsByOtherPrograms) {
  Agency a;
  Watcher w("", a.dir.Path());
  const std::string mirror = a / "quorvel-mirror.sqlite";
  ASSERT_TRUE(Eventually([&] { return Contains(w.Err(), "qvdata: sales: 0 changed, 25 new"); })) << w.Err();
  EXPECT_EQ(SqliteDifferences(mirror, Export(a), ""), "");

  // The main program's way: a record rewritten in place, in two writes.
  EditRecord<IndexRecord>(a / "RENTINDX.DTA", 9, [](IndexRecord& i) { i.Bedrooms = 6; });
  EditRecord<MainRecord>(a / "RENTMAIN.DTA", 9, [](MainRecord& m) { m.Price = 31337; });
  std::string expected = Export(a);
  EXPECT_TRUE(Eventually([&] { return SqliteDifferences(mirror, expected, "").empty(); }))
      << SqliteDifferences(mirror, expected, "") << w.Err();
  EXPECT_TRUE(Contains(w.Err(), "qvdata: rentals: 1 changed, 0 new, 0 removed")) << w.Err();

  // qvtest and qvsetup replace whole files by renames.
  const auto generated =
      e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest --seed 9 --properties 60 --yes", a.dir.Path(), "");
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  expected = Export(a);
  EXPECT_TRUE(Eventually([&] { return SqliteDifferences(mirror, expected, "").empty(); }))
      << SqliteDifferences(mirror, expected, "") << w.Err();
  const auto converted =
      e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvsetup --set metric_areas=false max_floor_area=7000", a.dir.Path(), "");
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  expected = Export(a);
  EXPECT_TRUE(Eventually([&] { return SqliteDifferences(mirror, expected, "").empty(); }))
      << SqliteDifferences(mirror, expected, "") << w.Err();
  EXPECT_EQ(w.Stop(SIGTERM), 143) << w.Err();
  EXPECT_EQ(Count(w.Err(), "Runtime error"), 0u) << w.Err();
}

// SIGINT, SIGTERM and SIGHUP end a watch with their codes, waiting or in the
// middle of a sync, nothing left behind and the mirror whole.
TEST(SyncWatch, ASignalEndsItWithItsCodeAndLeavesNothingBehind) {
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    for (const bool busy : {false, true}) {
      Agency a;
      Watcher w("", a.dir.Path());
      ASSERT_TRUE(Eventually([&] { return Contains(w.Err(), "qvdata: sales:"); })) << w.Err();
      if (busy) {
        // A new generation under way, the signal in the middle of its sync or before.
        ASSERT_EQ(e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest --seed 5 --properties 20000 --yes",
                                   a.dir.Path(), "")
                      .exitCode,
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      EXPECT_EQ(w.Stop(c.signal), c.code) << c.signal << "\n" << w.Err();
      EXPECT_EQ(LeftBehind(a), std::vector<std::string>{}) << c.signal;
      // The mirror holds the generation before or after, never a mix: the
      // next sync finds every row either unchanged or as the files have it.
      const auto r = RunQvdata("sync", a.dir.Path());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(SqliteDifferences(a / "quorvel-mirror.sqlite", Export(a), ""), "") << c.signal;
    }
  }
}

TEST(SyncWatch, SaysOnceThatTheServerIsAwayAndCatchesUpWhenItIsBack) {
  QV_NEED_POSTGRES(pg);
  CreateDatabase(pg, "agency");
  Agency a;
  Watcher w("--to '" + pg.Uri("agency") + "' --branch north", a.dir.Path());
  ASSERT_TRUE(Eventually([&] { return Contains(w.Err(), "qvdata: sales: 0 changed, 25 new"); })) << w.Err();
  EXPECT_EQ(PostgresDifferences(pg, "agency", Export(a), "north"), "");

  ASSERT_TRUE(pg.Stop());
  EditRecord<MainRecord>(a / "SALEMAIN.DTA", 4, [](MainRecord& m) { m.Price = 424242; });
  ASSERT_TRUE(Eventually([&] { return Contains(w.Err(), "trying again"); })) << w.Err();
  // A second change while it is away, and time for several tries.
  EditRecord<MainRecord>(a / "SALEMAIN.DTA", 5, [](MainRecord& m) { m.Price = 434343; });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(w.Running()) << w.Err();
  ASSERT_TRUE(pg.Start()) << pg.Why();
  const std::string expected = Export(a);
  EXPECT_TRUE(Eventually([&] { return PostgresDifferences(pg, "agency", expected, "north").empty(); }))
      << PostgresDifferences(pg, "agency", expected, "north") << w.Err();
  EXPECT_TRUE(Eventually([&] { return Contains(w.Err(), "the server is back"); })) << w.Err();
  EXPECT_EQ(Count(w.Err(), "trying again"), 1u) << w.Err();
  EXPECT_EQ(w.Stop(SIGTERM), 143) << w.Err();
  EXPECT_EQ(Count(w.Err(), "Runtime error"), 0u) << w.Err();
}

// On a terminal a long first sync shows the export's progress bar on
// standard error, and clears it at the end. The bar comes only after half a
// second of work, and a first sync of qvtest's largest budget may take little
// more than that, so the sync is held (SIGSTOP) while that time passes and is
// then let run in short steps, the screen read while it is held.
TEST(SyncWatch, ALongFirstSyncShowsItsProgressOnATerminal) {
  if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  Agency a({1, 1, 1});
  ASSERT_EQ(e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest --seed 5 --properties 81919 --yes", a.dir.Path(), "")
                .exitCode,
            0);
  e2e::TmuxSession t("exec " + std::string(QV_BIN_DIR) + "/qvdata sync --to slow.sqlite", a.dir.Path());
  const int pid = t.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  bool bar = false, done = false;
  std::string seen;
  for (int step = 0; step < 3000 && !done && !bar; ++step) {
    ::kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the pane catches up
    for (const std::string& row : t.Screen()) {
      if (Contains(row, "[#") && Contains(row, "%")) {
        bar = true;
        seen = row;
      }
      if (Contains(row, "qvdata: config:")) done = true;
    }
  }
  ::kill(pid, SIGCONT);
  EXPECT_TRUE(bar) << t.Dump();
  EXPECT_TRUE(Contains(seen, "rentals ") || Contains(seen, "recalls ") || Contains(seen, "sales ")) << seen;
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& row : t.Screen())
      if (Contains(row, "qvdata: config:")) return true;
    return false;
  })) << t.Dump();
  // The bar's line is cleared: the first line on screen is the report.
  const auto screen = t.Screen();
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0], "qvdata: rentals: 0 changed, 32767 new, 0 removed") << t.Dump();
}

}  // namespace
}  // namespace qv
