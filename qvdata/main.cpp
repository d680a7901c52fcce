// qvdata: the agency's records out of the package's binary files (export to
// CSV, JSON Lines, SQLite, an Excel workbook or an SQL script), a check of
// their integrity, and the way back (import of CSV or JSON Lines into a
// database). Works on the files of the current directory; only an import
// writes them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "platform/SignalDeferral.h"
#include "platform/Version.h"
#include "qvdata/Check.h"
#include "qvdata/CsvDialect.h"
#include "qvdata/Export.h"
#include "qvdata/Import.h"
#include "qvdata/OutputFile.h"

namespace {

constexpr int kUsageError = 64;

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The CSV options, the same on export and import.
struct CsvOptions {
  std::string delimiter;
  bool noHeader = false;
  bool excel = false;
};

void AddCsvOptions(CLI::App* command, CsvOptions& o, bool import) {
  command->add_option("--delimiter", o.delimiter,
                      "csv: the character between fields (default , or ; with --excel; tab for a tab)");
  command->add_flag("--no-header", o.noHeader,
                    import ? "csv: the file has no header row; its fields are the columns of export in order"
                           : "csv: leave out the header row of column names");
  command->add_flag("--excel", o.excel,
                    import ? "csv as export --excel writes it: ; between fields unless --delimiter is given,\n"
                             "and the apostrophe export put before a text that begins with =, +, - or @\n"
                             "taken off again"
                           : "csv for a spreadsheet: a UTF-8 byte-order mark, CRLF line ends, ; between fields\n"
                             "unless --delimiter is given, and an apostrophe before a text that begins with\n"
                             "=, +, - or @");
}

// The dialect the options give; for another format than csv none of them may be given.
qv::CsvDialect DialectOf(const CsvOptions& o, bool csv) {
  if (!csv && (!o.delimiter.empty() || o.noHeader || o.excel))
    throw std::invalid_argument("--delimiter, --no-header and --excel apply to --format csv only");
  std::optional<char> delimiter;
  if (!o.delimiter.empty() && !(delimiter = qv::ParseDelimiter(o.delimiter)))
    throw std::invalid_argument("--delimiter takes one printable character other than \" (or tab)");
  return qv::DialectOfOptions(o.excel, delimiter, !o.noHeader);
}

int RunImportCommand(qv::ImportOptions options, const std::string& format, const std::string& database,
                     const CsvOptions& csv) {
  const bool jsonl = format.empty() ? EndsWith(options.Input, ".jsonl") : format == "jsonl";
  options.Format = jsonl ? qv::ImportFormat::Jsonl : qv::ImportFormat::Csv;
  options.Csv = DialectOf(csv, !jsonl);
  options.Database = *qv::DatabaseForKey(database);
  const qv::ImportResult r = qv::RunImport(".", options, stderr, ::isatty(STDERR_FILENO) == 1);
  if (r.Refusals > 0) {
    std::cerr << "qvdata: nothing imported: " << r.Refusals << (r.Refusals == 1 ? " refusal\n" : " refusals\n");
    return qv::kImportRefused;
  }
  std::cout << "qvdata: " << r.Properties << (r.Properties == 1 ? " property" : " properties") << " imported into "
            << database;
  if (r.Warnings > 0) std::cout << ", " << r.Warnings << (r.Warnings == 1 ? " warning" : " warnings");
  if (r.OtherRows > 0) std::cout << ", " << r.OtherRows << " rows of other databases left out";
  std::cout << '\n';
  return 0;
}

int Run(int argc, char** argv) {
  CLI::App app{"qvdata: export the Quorvel property databases to CSV, JSON Lines, SQLite, an Excel\n"
               "workbook or an SQL script, check the integrity of their files, and import CSV or\n"
               "JSON Lines back into a database. Works on the files of the current directory\n"
               "(names matched without regard to case); only import changes them.",
               "qvdata"};
  app.set_version_flag("--version", std::string("qvdata (Quorvel companion tools) ") + qv::PackageVersion(),
                       "Print the program's name and version and exit");
  // At most one subcommand; a missing one is reported after the arguments
  // were parsed, so that an unknown option is named first.
  app.require_subcommand(0, 1);
  app.footer(
      "Exit status: 0 clean, 1 warnings or inconsistencies found (export, check), 64 usage\n"
      "error, 65 rows refused by import (nothing written), 2, 3, 4, 5, 100, 101 the DOS\n"
      "error number of a file that cannot be read or written; an import ended by signal\n"
      "n ends by that signal (128+n).\n");

  qv::ExportOptions options;
  std::string format = "csv";
  std::vector<std::string> databases;
  std::string output;
  CLI::App* exportCmd = app.add_subcommand("export", "Export the databases, one row per property");
  exportCmd->add_option("--format", format, "Output format: csv, jsonl, sqlite, xlsx or sql (default csv)")
      ->check(CLI::IsMember({"csv", "jsonl", "sqlite", "xlsx", "sql"}));
  exportCmd->add_option("-o,--output", output,
                        "csv: the folder of rentals.csv, recalls.csv, sales.csv (default the current\n"
                        "directory, or standard output for one database); jsonl and sql: the file\n"
                        "(default standard output); sqlite: the file (default quorvel.sqlite); xlsx:\n"
                        "the file (default quorvel.xlsx); - is standard output");
  std::string dialect;
  exportCmd->add_option("--dialect", dialect, "sql: the database the script is for, sqlite or postgres (default sqlite)")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  CsvOptions exportCsv;
  AddCsvOptions(exportCmd, exportCsv, false);
  exportCmd->add_flag("--skip-deleted", options.SkipDeleted, "Leave out properties marked as deleted");
  exportCmd->add_flag("-f,--force", options.Force, "Replace existing output files");
  exportCmd->add_option("databases", databases, "rentals, recalls, sales (default all three)")
      ->check(CLI::IsMember({"rentals", "recalls", "sales"}));
  CLI::App* checkCmd =
      app.add_subcommand("check", "Report every inconsistency in the files, one line each, then a summary");

  qv::ImportOptions importOptions;
  std::string importFormat;
  std::string importDatabase;
  CLI::App* importCmd = app.add_subcommand(
      "import", "Build a database's three files from rows as export writes them (CSV or JSON Lines)");
  importCmd->add_option("--format", importFormat, "Input format (default jsonl for a .jsonl file, else csv)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  importCmd->add_option("--database", importDatabase, "The database to build: rentals, recalls or sales")
      ->required()
      ->check(CLI::IsMember({"rentals", "recalls", "sales"}));
  importCmd->add_flag("--replace", importOptions.Replace, "Replace a database that holds properties");
  importCmd->add_flag("--strict", importOptions.Strict,
                      "Refuse values outside the configuration's data checks (warnings otherwise)");
  CsvOptions importCsv;
  AddCsvOptions(importCmd, importCsv, true);
  importCmd->add_option("file", importOptions.Input, "The rows; - is standard input")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kUsageError;
  }

  if (!checkCmd->parsed() && !exportCmd->parsed() && !importCmd->parsed()) {
    std::cerr << "qvdata: a subcommand is required: export, check or import\nRun with --help for more information.\n";
    return kUsageError;
  }
  try {
    if (importCmd->parsed()) return RunImportCommand(importOptions, importFormat, importDatabase, importCsv);
    if (checkCmd->parsed()) {
      const qv::CheckResult r = qv::RunCheck(".", stdout);
      std::fflush(stdout);
      return r.Inconsistencies > 0 ? 1 : 0;
    }
    static const std::map<std::string, qv::ExportFormat> kFormats{
        {"csv", qv::ExportFormat::Csv},   {"jsonl", qv::ExportFormat::Jsonl}, {"sqlite", qv::ExportFormat::Sqlite},
        {"xlsx", qv::ExportFormat::Xlsx}, {"sql", qv::ExportFormat::Sql}};
    options.Format = kFormats.at(format);
    options.Csv = DialectOf(exportCsv, options.Format == qv::ExportFormat::Csv);
    if (options.Format != qv::ExportFormat::Sql && !dialect.empty())
      throw std::invalid_argument("--dialect applies to --format sql only");
    if (dialect == "postgres") options.Sql = qv::SqlDialect::Postgres;
    if (!output.empty()) options.Output = output;
    if (!databases.empty()) {
      options.Databases.clear();
      for (const std::string& d : databases) {
        const auto db = *qv::DatabaseForKey(d);
        if (std::find(options.Databases.begin(), options.Databases.end(), db) == options.Databases.end())
          options.Databases.push_back(db);
      }
    }
    const qv::ExportResult r = qv::RunExport(".", options, stderr, ::isatty(STDERR_FILENO) == 1);
    return r.Warnings > 0 ? 1 : 0;
  } catch (const qv::DosError& e) {
    std::fflush(stdout);
    std::cerr << e.Report() << '\n';
    return e.Code();
  } catch (const qv::ImportInterrupted& e) {
    std::cout.flush();
    qv::EndBySignal(e.signal);
  } catch (const qv::DatabaseExists& e) {
    std::cerr << e.what() << '\n';
    return qv::kAccessDenied;
  } catch (const qv::OutputExists& e) {
    std::cerr << e.what() << '\n';
    return qv::kAccessDenied;
  } catch (const std::invalid_argument& e) {
    std::cerr << "qvdata: " << e.what() << "\nRun with --help for more information.\n";
    return kUsageError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qvdata: " << e.what() << '\n';
    return 70;
  }
}
