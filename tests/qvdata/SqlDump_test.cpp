// The SQL scripts: literals quoted by the standard rules; the SQLite script
// loaded by the sqlite3 program gives, table by table, the database that
// --format sqlite writes; the PostgreSQL script loaded by psql into a
// throwaway PostgreSQL cluster of the test's own holds the same rows. Texts
// holding an apostrophe, a backslash, a semicolon and line ends come back
// exactly from both.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "common/ConfigRecord.h"
#include "common/PropertyFields.h"
#include "qvdata/SqlDumpWriter.h"
#include "tests/qvdata/Postgres_support.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using test::HaveProgram;
using test::PostgresCluster;
using test::RunQvdata;

// A text the quoting must keep: an apostrophe, a backslash, a semicolon, line
// ends, and what the SQL programs read as comments, dollar quotes, variables
// and commands.
const char kAwkwardText[] = "O'Brien's \\ flat; \"quiet\"\r\nline two\n-- no comment /* none */ $$ :var \\. .quit";

TEST(SqlLiterals, QuoteTextsByTheStandardRules) {
  const struct {
    FieldValue value;
    bool asText;
    const char* literal;
  } cases[] = {
      {{FieldValue::Kind::Null, 0, ""}, false, "NULL"},
      {{FieldValue::Kind::Integer, -32768, ""}, false, "-32768"},
      {{FieldValue::Kind::Integer, 100000, ""}, true, "'100000'"},
      {{FieldValue::Kind::Text, 0, ""}, false, "''"},
      {{FieldValue::Kind::Text, 0, "it's"}, false, "'it''s'"},
      {{FieldValue::Kind::Text, 0, "''"}, false, "''''''"},
      {{FieldValue::Kind::Text, 0, "a\\b;c\nd"}, false, "'a\\b;c\nd'"},
      {{FieldValue::Kind::Text, 0, "NULL"}, false, "'NULL'"},
      {{FieldValue::Kind::Date, 0, "1988-03-06"}, false, "'1988-03-06'"},
  };
  for (const auto& c : cases) {
    for (const SqlDialect d : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
      std::string out;
      AppendSqlLiteral(out, c.value, d, c.asText);
      EXPECT_EQ(out, c.literal);
    }
  }
  // A carriage return: as it is for PostgreSQL, joined as char(13) for SQLite.
  std::string sqlite, postgres;
  AppendSqlText(sqlite, "a\r\nb\r", SqlDialect::Sqlite);
  AppendSqlText(postgres, "a\r\nb\r", SqlDialect::Postgres);
  EXPECT_EQ(sqlite, "'a'||char(13)||'\nb'||char(13)||''");
  EXPECT_EQ(postgres, "'a\r\nb\r'");
}

// Generated databases whose first rental's remark and building name hold the
// characters that quoting is about (the PC's CR and LF among them).
struct Directory {
  Directory() {
    dbs = test::GenerateDirectory(dir.Path(), test::TestConfig(true, true), {40, 7, 25});
    dbs[0][0].comment.Remark1 = "O'Brien's \\ flat; \x0D\x0A\"-- quiet\" \x9C" "50";
    dbs[0][0].main.BuildingName = "'); DROP TABLE sales; --";
    test::WriteDatabase(dir.Path(), DatabaseNo::Rentals, dbs[0]);
  }
  e2e::TempDir dir;
  test::GeneratedDatabases dbs;
};

// Every row of `table` in rowid order, each value with its storage class.
std::vector<std::string> TableRows(sqlite3* db, const std::string& table) {
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY rowid").c_str(), -1, &s, nullptr),
            SQLITE_OK)
      << table;
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      row += std::to_string(sqlite3_column_type(s, c)) + ":";
      if (const unsigned char* t = sqlite3_column_text(s, c)) row += reinterpret_cast<const char*>(t);
      row += '|';
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  return rows;
}

// The schema: every table and index by name, with its statement.
std::map<std::string, std::string> Schema(sqlite3* db) {
  std::map<std::string, std::string> schema;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT type || ' ' || name, sql FROM sqlite_master", -1, &s, nullptr), SQLITE_OK);
  while (sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* sql = sqlite3_column_text(s, 1);
    schema[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
        sql != nullptr ? reinterpret_cast<const char*>(sql) : "";
  }
  sqlite3_finalize(s);
  return schema;
}

sqlite3* OpenReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
  return db;
}

// Loads `script` into a new SQLite database as `sqlite3 db < script` does.
void LoadIntoSqlite(const std::string& script, const std::string& database) {
  const auto r = e2e::RunHeadless("sqlite3 '" + database + "'", "/", test::ReadText(script));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.err, "");
}

TEST(SqlDump, LoadedBySqliteItIsTheSqliteExportTableByTable) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)";
  Directory d;
  ASSERT_EQ(RunQvdata("export --format sqlite -o direct.sqlite", d.dir.Path()).exitCode, 0);
  const auto dump = RunQvdata("export --format sql -o dump.sql", d.dir.Path());
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  LoadIntoSqlite(d.dir / "dump.sql", d.dir / "loaded.sqlite");

  sqlite3* direct = OpenReadOnly(d.dir / "direct.sqlite");
  sqlite3* loaded = OpenReadOnly(d.dir / "loaded.sqlite");
  const auto schema = Schema(direct);
  EXPECT_EQ(Schema(loaded), schema);
  EXPECT_EQ(schema.size(), 5u + 3u + 1u) << "five tables, three indexes and the key of config";
  for (const char* table : {"rentals", "recalls", "sales", "districts", "config"}) {
    const auto rows = TableRows(direct, table);
    EXPECT_FALSE(rows.empty()) << table;
    EXPECT_EQ(TableRows(loaded, table), rows) << table;
  }
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(loaded, "SELECT remark1, building_name FROM rentals WHERE rowid = 1", -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
            std::string("O'Brien's \\ flat; \u266A\u25D9\"-- quiet\" \u00A3" "50"));
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), std::string("'); DROP TABLE sales; --"));
  sqlite3_finalize(s);
  sqlite3_close(direct);
  sqlite3_close(loaded);
}

// A script of one rental whose remark is `text`, written by the writer itself
// (the row model never gives a text with real line ends; the writer must
// still quote one).
void WriteOneRowScript(const std::string& path, SqlDialect dialect, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  SqlDumpWriter writer(out, path, dialect);
  std::vector<FieldValue> row(PropertyColumns().size());
  row[0] = {FieldValue::Kind::Text, 0, "rentals"};
  row[*ColumnIndex("record_no")] = {FieldValue::Kind::Integer, 7, ""};
  row[*ColumnIndex("remark1")] = {FieldValue::Kind::Text, 0, text};
  row[*ColumnIndex("entry_date_iso")] = {FieldValue::Kind::Date, 0, "2079-12-31"};
  writer.BeginTable(DatabaseNo::Rentals);
  writer.WriteRow(row);
  writer.EndTable();
  writer.WriteDistricts(std::nullopt);
  writer.WriteConfig(test::TestConfig(false, false));
  writer.Finish();
  std::fclose(out);
}

TEST(SqlDump, SqliteKeepsEveryCharacterOfAText) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)";
  e2e::TempDir dir;
  WriteOneRowScript(dir / "one.sql", SqlDialect::Sqlite, kAwkwardText);
  LoadIntoSqlite(dir / "one.sql", dir / "one.sqlite");
  sqlite3* db = OpenReadOnly(dir / "one.sqlite");
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT remark1, record_no, entry_date_iso, typeof(remark2) FROM rentals", -1, &s,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), std::string(kAwkwardText));
  EXPECT_EQ(sqlite3_column_int(s, 1), 7);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), std::string("2079-12-31"));
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), std::string("null"));
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// The sqlite3 program's answer to `sql`, in psql's unaligned form.
std::string SqliteAnswer(const std::string& database, const std::string& sql) {
  const auto r = e2e::RunHeadless("sqlite3 -bail -separator '|' '" + database + "'", "/", sql);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(SqlDump, LoadedByPostgresItHoldsTheRowsOfTheSqliteExport) {
  PostgresCluster pg;
  if (!pg.Running()) GTEST_SKIP() << "PostgreSQL cannot be started here: " << pg.Why();
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3)";
  Directory d;
  ASSERT_EQ(RunQvdata("export --format sqlite -o direct.sqlite", d.dir.Path()).exitCode, 0);
  const auto dump = RunQvdata("export --format sql --dialect postgres -o dump.sql", d.dir.Path());
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const auto load = pg.Load("agency", d.dir / "dump.sql");
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(load.err, "");

  const std::string direct = d.dir / "direct.sqlite";
  const std::string counts =
      "SELECT (SELECT count(*) FROM rentals), (SELECT count(*) FROM recalls), (SELECT count(*) FROM sales), "
      "(SELECT count(*) FROM districts), (SELECT count(*) FROM config);\n";
  const auto pgCounts = pg.Psql("agency", counts);
  ASSERT_EQ(pgCounts.exitCode, 0) << pgCounts.err;
  EXPECT_EQ(pgCounts.out.rfind("40|7|25|28|", 0), 0u) << pgCounts.out;
  EXPECT_EQ(pgCounts.out, SqliteAnswer(direct, counts));

  // The first, a middle and the last row of each table, every column, as both
  // programs print them (dates as yyyy-mm-dd, nulls empty).
  // The programs print a number with a fraction each its own way: it is
  // compared in millionths.
  std::string columns;
  for (const PropertyColumn& c : PropertyColumns())
    columns += (columns.empty() ? "" : ", ") +
               (c.Type == ColumnType::Real ? "CAST(ROUND(" + c.Name + " * 1000000) AS BIGINT)" : c.Name);
  std::string rows;
  for (const auto& [table, n] : std::map<std::string, int>{{"rentals", 40}, {"recalls", 7}, {"sales", 25}})
    for (const int k : {0, n / 2, n - 1})
      rows += "SELECT " + columns + " FROM " + table + " ORDER BY record_no LIMIT 1 OFFSET " + std::to_string(k) +
              ";\n";
  rows += "SELECT * FROM districts WHERE code IN (1, 4, 28) ORDER BY code;\n";
  rows += "SELECT key, value, section FROM config ORDER BY key;\n";
  const auto pgRows = pg.Psql("agency", rows);
  ASSERT_EQ(pgRows.exitCode, 0) << pgRows.err;
  EXPECT_EQ(pgRows.out, SqliteAnswer(direct, rows));
  EXPECT_NE(pgRows.out.find("O'Brien's \\ flat; \u266A\u25D9\"-- quiet\" \u00A3" "50"), std::string::npos)
      << pgRows.out;

  // Typed columns: the dates are dates, the answer to a question by the index.
  const auto typed = pg.Psql("agency",
                             "SELECT pg_typeof(entry_date_iso), pg_typeof(price) FROM rentals LIMIT 1;\n"
                             "SELECT count(*) FROM pg_indexes WHERE indexdef LIKE '%(district, price)';\n");
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_EQ(typed.out, "date|integer\n3\n");
}

TEST(SqlDump, PostgresKeepsEveryCharacterOfAText) {
  PostgresCluster pg;
  if (!pg.Running()) GTEST_SKIP() << "PostgreSQL cannot be started here: " << pg.Why();
  e2e::TempDir dir;
  WriteOneRowScript(dir / "one.sql", SqlDialect::Postgres, kAwkwardText);
  // A database whose sessions would take backslashes for escapes and the
  // bytes for Latin-1: the script sets what it needs itself.
  const auto load = pg.Load("one", dir / "one.sql",
                            "ALTER DATABASE one SET standard_conforming_strings = off;\n"
                            "ALTER DATABASE one SET client_encoding = 'LATIN1';\n");
  ASSERT_EQ(load.exitCode, 0) << load.err;
  const auto r = pg.Psql("one",
                         "SELECT encode(convert_to(remark1, 'UTF8'), 'hex'), record_no, entry_date_iso, "
                         "remark2 IS NULL FROM rentals;\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string hex;
  for (const unsigned char c : std::string(kAwkwardText)) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  EXPECT_EQ(r.out, hex + "|7|2079-12-31|t\n");
}

}  // namespace
}  // namespace qv
