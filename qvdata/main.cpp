// qvdata: the agency's records out of the package's binary files (export in
// the formats of qvdata/ExportFormats), a check of their integrity, the way
// back (import of CSV, JSON Lines or a workbook into a database), and a mirror
// of them in SQLite or PostgreSQL kept up change by change (sync). Works on the
// files of the current directory (or of -C DIR);
// only an import writes them.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DeliveredFiles.h"
#include "common/PropertyFields.h"
#include "platform/ProgramMain.h"
#include "platform/RunEnd.h"
#include "qvdata/Check.h"
#include "qvdata/CsvDialect.h"
#include "qvdata/Export.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/Import.h"
#include "qvdata/InputEncoding.h"
#include "qvdata/OutputFile.h"
#include "qvdata/Sync.h"

namespace {

// The width of the program's description in --help.
constexpr std::size_t kDetailsWidth = 78;

// What qvdata means by a code beyond the table of every program.
const std::vector<qv::ExitStatus> kQvdataExitStatuses{
    {"0", "clean: no warning (export), no inconsistency (check), the database written (import)"},
    {"1", "warnings (export) or inconsistencies (check) were found (or an unforeseen failure, reported on "
          "stderr after the program's name)"},
    {"2, 3, 4, 5, 100, 101",
     "runtime error: a file cannot be read or an output cannot be written, reported as \"Runtime error N: "
     "<file>: <reason>\" (2 file not found, 3 path not found, also a missing -C directory, 4 too many open "
     "files, 5 access denied, also an output that exists without --force, a database that holds properties "
     "without --replace, another run in the directory or one that cannot be read (so not locked), a "
     "non-regular file in place of an input or of an output given --force, or a journal of an interrupted conversion or import, "
     "100 file shorter than a record, 101 disk full)"},
    {"64", "usage error: an unknown command, option or database, an option without its value, or options "
           "that do not go together; the usage goes to stderr"},
    {"65", "qvdata import: rows were refused (or the input held none), one line each on stderr; nothing "
           "was written; qvdata sync: the target holds tables that are not a mirror of qvdata sync; nothing "
           "was changed"},
    {"74", "standard output could not be written (closed, or on a full device): an export or the check "
           "written there, what import prints, the help or the version"},
    {"130", "ended by Ctrl+C (SIGINT), its temporary files removed"},
    {"128+n", "ended by signal n (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM), its temporary files removed"},
    {"75", "qvdata sync: the PostgreSQL server cannot be reached (or the connection was lost); the mirror is "
           "as the last sync left it"},
};

// The end of a file name, without regard to case.
bool EndsWithLetters(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// The CSV options, the same on export and import.
struct CsvOptions {
  std::string delimiter;
  bool noHeader = false;
  bool excel = false;
  std::string encoding;  // import only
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
  if (import)
    command->add_option("--encoding", o.encoding,
                        "csv, jsonl: the file's character set when it is not UTF-8, as iconv names it\n"
                        "(windows-1252, latin-1, cp437, ...)");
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
  // By default the format of the file's extension, in any case; else csv.
  std::string chosen = format;
  if (chosen.empty()) chosen = EndsWithLetters(options.Input, ".jsonl") ? "jsonl" : EndsWithLetters(options.Input, ".xlsx") ? "xlsx" : "csv";
  options.Format = chosen == "jsonl" ? qv::ImportFormat::Jsonl : chosen == "xlsx" ? qv::ImportFormat::Xlsx : qv::ImportFormat::Csv;
  options.Csv = DialectOf(csv, chosen == "csv");
  if (!csv.encoding.empty() && chosen == "xlsx")
    throw std::invalid_argument("--encoding applies to --format csv and jsonl only");
  if (!csv.encoding.empty()) qv::CheckEncoding(csv.encoding);
  options.Encoding = csv.encoding;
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

// The --output help: what --output names for each format and where an export
// goes without it, formats of the same answer named together.
std::string OutputHelp() {
  auto answer = [](const qv::ExportFormat& f) {
    if (f.Layout == qv::OutputLayout::FilePerDatabase) {
      std::string where = "the folder of";
      for (const qv::DatabaseNo db : {qv::DatabaseNo::Rentals, qv::DatabaseNo::Recalls, qv::DatabaseNo::Sales})
        where += std::string(db == qv::DatabaseNo::Rentals ? " " : ", ") + std::string(qv::DatabaseKey(db)) + "." +
                 std::string(f.Extension);
      where += " (default the current directory";
      if (f.StandardOutput) where += ", or standard output for one database";
      return where + ")";
    }
    const std::string fallback = qv::DefaultOutput(f, 3);
    return "the file (default " + (fallback == "-" ? std::string("standard output") : fallback) + ")";
  };
  const auto& formats = qv::ExportFormats();
  std::string help;
  std::vector<bool> told(formats.size(), false);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (told[i]) continue;
    std::string names(formats[i].Name);
    for (std::size_t j = i + 1; j < formats.size(); ++j) {
      if (told[j] || answer(formats[j]) != answer(formats[i])) continue;
      names += " and " + std::string(formats[j].Name);
      told[j] = true;
    }
    help += names + ": " + answer(formats[i]) + "; ";
  }
  return help + "- is standard output";
}

struct Commands {
  qv::ExportOptions exportOptions;
  std::string format = std::string(qv::ExportFormats().front().Name);
  std::vector<std::string> databases;
  std::string output;
  std::string dialect;
  CsvOptions exportCsv;
  qv::ImportOptions importOptions;
  std::string importFormat;
  std::string importDatabase;
  CsvOptions importCsv;
  CLI::App* exportCmd = nullptr;
  CLI::App* checkCmd = nullptr;
  CLI::App* importCmd = nullptr;
  qv::SyncOptions syncOptions;
  CLI::App* syncCmd = nullptr;
};

void AddCommands(CLI::App& app, Commands& c) {
  // At most one subcommand; a missing one is reported after the arguments
  // were parsed, so that an unknown option is named first.
  app.require_subcommand(0, 1);
  c.exportCmd = app.add_subcommand("export", "Export the databases, one row per property");
  std::vector<std::string> formats;
  for (const qv::ExportFormat& f : qv::ExportFormats()) formats.emplace_back(f.Name);
  c.exportCmd
      ->add_option("--format", c.format,
                   "Output format: " + qv::FormatList(false) + " (default " + formats.front() + ")")
      ->check(CLI::IsMember(formats));
  c.exportCmd->add_option("-o,--output", c.output, OutputHelp());
  c.exportCmd
      ->add_option("--dialect", c.dialect, "sql: the database the script is for, sqlite or postgres (default sqlite)")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  AddCsvOptions(c.exportCmd, c.exportCsv, false);
  c.exportCmd->add_flag("--skip-deleted", c.exportOptions.SkipDeleted, "Leave out properties marked as deleted");
  c.exportCmd->add_flag("-f,--force", c.exportOptions.Force, "Replace existing output files");
  c.exportCmd->add_option("databases", c.databases, "rentals, recalls, sales (default all three)")
      ->check(CLI::IsMember({"rentals", "recalls", "sales"}));
  c.checkCmd =
      app.add_subcommand("check", "Report every inconsistency in the files, one line each, then a summary");

  c.importCmd = app.add_subcommand(
      "import", "Build a database's three files from rows as export writes them (CSV, JSON Lines or a workbook)");
  c.importCmd
      ->add_option("--format", c.importFormat,
                   "Input format: csv, jsonl or xlsx (default jsonl for a .jsonl file, xlsx for\n"
                   "a .xlsx file, else csv); xlsx reads the sheet named after --database, or\n"
                   "the workbook's one sheet")
      ->check(CLI::IsMember({"csv", "jsonl", "xlsx"}));
  c.importCmd->add_option("--database", c.importDatabase, "The database to build: rentals, recalls or sales")
      ->required()
      ->check(CLI::IsMember({"rentals", "recalls", "sales"}));
  c.importCmd->add_flag("--replace", c.importOptions.Replace, "Replace a database that holds properties");
  c.importCmd->add_flag("--allow-empty", c.importOptions.AllowEmpty,
                        "Accept an input without any row (an empty file or a header alone),\n"
                        "which leaves the database empty; without it such an input is refused");
  c.importCmd->add_flag("--strict", c.importOptions.Strict,
                        "Refuse values outside the configuration's data checks (warnings otherwise)");
  AddCsvOptions(c.importCmd, c.importCsv, true);
  c.importCmd->add_option("file", c.importOptions.Input, "The rows; - is standard input")->required();

  c.syncCmd = app.add_subcommand(
      "sync", "Keep a mirror of the databases, district names and configuration in SQLite or PostgreSQL");
  c.syncCmd->add_option("--to", c.syncOptions.Target,
                        "The mirror: a SQLite file (default quorvel-mirror.sqlite in the directory) or a\n"
                        "PostgreSQL URI, postgresql://[user@]host/database or\n"
                        "postgresql:///database?host=/socket/dir (PG* variables and ~/.pgpass apply)");
  c.syncCmd->add_option("--branch", c.syncOptions.Branch,
                        "This directory's name in a mirror that several agencies share (letters,\n"
                        "digits, . _ -; default none)");
  c.syncCmd->add_flag("--watch", c.syncOptions.Watch,
                      "After the first sync, follow the directory and sync each change until\n"
                      "SIGINT, SIGTERM or SIGHUP");
}

int RunExportCommand(Commands& c) {
  qv::ExportOptions& options = c.exportOptions;
  options.Format = c.format;
  // The csv options and --dialect are those of the writers that read them.
  options.Csv = DialectOf(c.exportCsv, options.Format == "csv");
  if (options.Format != "sql" && !c.dialect.empty())
    throw std::invalid_argument("--dialect applies to --format sql only");
  if (c.dialect == "postgres") options.Sql = qv::SqlDialect::Postgres;
  if (!c.output.empty()) options.Output = c.output;
  if (!c.databases.empty()) {
    options.Databases.clear();
    for (const std::string& d : c.databases) {
      const auto db = *qv::DatabaseForKey(d);
      if (std::find(options.Databases.begin(), options.Databases.end(), db) == options.Databases.end())
        options.Databases.push_back(db);
    }
  }
  const qv::ExportResult r = qv::RunExport(".", options, stderr, ::isatty(STDERR_FILENO) == 1);
  return r.Warnings > 0 ? 1 : 0;
}

// What the run printed on standard output reached it: a closed or full
// standard output is the end of its own (74), whatever the run found.
int Written(int code) {
  std::cout.flush();  // through stdout's buffer: the C++ streams are synchronised with it
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout) throw qv::OutputLost();
  return code;
}

int Run(int argc, char** argv) {
  qv::ProgramFrame frame({"qvdata", "export the Quorvel property databases, check their files, import rows back",
                          qv::FillWords("Exports the databases to " + qv::FormatList(true) +
                                            ", checks the integrity of their files, imports CSV, JSON Lines or a "
                                            "workbook back into a database, and keeps a mirror of them in SQLite or "
                                            "PostgreSQL (sync). Works on the files of the current directory "
                                            "(names matched without regard to case); only import changes them. "
                                            "Export, check and sync share the directory with each other but not "
                                            "with a run that writes it",
                                        kDetailsWidth) +
                              "(qvsetup, qvtest, import); export and sync refuse files that an\n"
                              "interrupted conversion or import left half done.\n"
                              "Run 'qvdata COMMAND --help' for the options of a command.\n",
                          false, kQvdataExitStatuses});
  frame.SetErrorHint(qv::DeliveredFileHint);
  Commands c;
  AddCommands(frame.Options(), c);
  if (const auto end = frame.Parse(argc, argv)) return *end;
  if (!c.checkCmd->parsed() && !c.exportCmd->parsed() && !c.importCmd->parsed() && !c.syncCmd->parsed())
    return frame.UsageError("a subcommand is required: export, check, import or sync");
  // What is printed on a standard output that was closed is lost: the frame
  // opened it on /dev/null, here for reading only, so that a write there fails
  // and the end says so, while a run that prints nothing there ends as usual.
  if (frame.OutputClosed()) {
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (readOnly >= 0) {
      ::dup2(readOnly, STDOUT_FILENO);
      ::close(readOnly);
    }
  }
  return frame.Run([&]() -> int {
    try {
      if (c.importCmd->parsed())
        return Written(RunImportCommand(c.importOptions, c.importFormat, c.importDatabase, c.importCsv));
      if (c.syncCmd->parsed())
        return Written(qv::RunSync(".", c.syncOptions, stderr, ::isatty(STDERR_FILENO) == 1));
      if (c.checkCmd->parsed()) {
        const qv::CheckResult r = qv::RunCheck(".", stdout);
        return Written(r.Inconsistencies > 0 ? 1 : 0);
      }
      return Written(RunExportCommand(c));
    } catch (const qv::DatabaseExists& e) {
      std::cerr << e.what() << '\n';
      return qv::kAccessDenied;
    } catch (const qv::OutputExists& e) {
      std::cerr << e.what() << '\n';
      return qv::kAccessDenied;
    } catch (const qv::MirrorMismatch& e) {
      std::cerr << "qvdata: " << e.what() << '\n';
      return qv::kExitMirrorMismatch;
    } catch (const qv::MirrorUnreachable& e) {
      std::cerr << "qvdata: " << e.what() << '\n';
      return qv::kExitServerUnreachable;
    } catch (const std::invalid_argument& e) {
      // A combination of options that cannot be, found once the command looked at them.
      return frame.UsageError(e.what());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The frame reports every end of the run itself; this is for a failure in
  // setting up the command line, before the frame can.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qvdata: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "qvdata: unexpected failure\n";
  }
  return qv::kExitFailure;
}
