// A PostgreSQL cluster of a test's own, started and stopped by the test.
#include "tests/qvdata/Postgres_support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {

namespace {

// The folder of initdb, pg_ctl and psql: Debian keeps them per version, of
// which the newest installed is taken.
std::string ServerPrograms() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  // With an error code instead of an exception, a missing directory gives an empty loop, and the
  // empty result tells the constructor that nothing is installed.
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string version = e.path().filename().string();
    if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos) continue;
    // Versions are compared as numbers, since as text "9" would come after "16": of 9, 15 and 16
    // the result is 16. A folder without initdb is passed over, however new.
    if (!std::filesystem::exists(e.path() / "bin" / "initdb") || std::stoi(version) <= bestVersion) continue;
    bestVersion = std::stoi(version);
    best = (e.path() / "bin").string();
  }
  return best;
}

e2e::ProcessResult Run(const std::string& command) { return e2e::RunHeadless(command, "/", ""); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Failure is not thrown: each early return leaves running_ false and the reason in why_, so a test
// asks Running() before it uses the cluster.
PostgresCluster::PostgresCluster() : bin_(ServerPrograms()) {
  if (bin_.empty()) {
    why_ = "PostgreSQL is not installed (no /usr/lib/postgresql/<version>/bin/initdb; Debian package postgresql)";
    return;
  }
  char tmpl[] = "/tmp/qv-pg-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    why_ = "no temporary directory for the cluster";
    return;
  }
  dir_ = tmpl;
  if (::geteuid() == 0) {
    // The server refuses to run as root: the cluster belongs to nobody.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || !HaveProgram("runuser")) {
      why_ = "running as root, and there is no user nobody or no runuser to start PostgreSQL as";
      return;
    }
    // mkdtemp makes the directory for its owner alone, so it has to change hands before initdb,
    // run as nobody, can create data inside it.
    if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      why_ = "cannot give the cluster's directory to nobody";
      return;
    }
    as_ = "runuser -u nobody -- ";
  }
  const auto init = Run(as_ + bin_ + "/initdb -D '" + dir_ + "/data' -A trust -E UTF8 --locale=C -U qv --no-sync");
  if (init.exitCode != 0) {
    why_ = "initdb failed: " + init.err;
    return;
  }
  // Start has put pg_ctl's error output in why_; the right side is built from it before the
  // assignment, and the server's log follows.
  if (!Start()) why_ = "the server did not start: " + why_ + ReadText(dir_ + "/log");
}

PostgresCluster::~PostgresCluster() {
  // The server goes first, as it still works on the files removed below.
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string PostgresCluster::Uri(const std::string& database) const {
  return "postgresql://qv@/" + database + "?host=" + dir_;
}

bool PostgresCluster::Start() {
  // With -w, pg_ctl returns once the server accepts connections or 120 seconds have passed, so
  // true means psql can connect. The data directory is the same at each start, so databases
  // outlive a Stop and Start.
  const auto start = Run(as_ + bin_ + "/pg_ctl -D '" + dir_ + "/data' -l '" + dir_ + "/log' -w -t 120 -o \"-k '" +
                         dir_ + "' -c listen_addresses='' -c fsync=off\" start");
  if (start.exitCode != 0) {
    why_ = start.err;
    return false;
  }
  running_ = true;
  return true;
}

bool PostgresCluster::Stop() {
  if (!running_) return true;
  // If pg_ctl fails, running_ stays true and a later Stop, the destructor's included, tries again.
  running_ = Run(as_ + bin_ + "/pg_ctl -D '" + dir_ + "/data' -m fast -w -t 120 stop").exitCode != 0;
  return !running_;
}

e2e::ProcessResult PostgresCluster::Psql(const std::string& database, const std::string& input) const {
  return e2e::RunHeadless(bin_ + "/psql -X -q -A -t -F '|' -v ON_ERROR_STOP=1 -h '" + dir_ + "' -U qv -d " +
                              database + " -f -",
                          "/", input);
}

e2e::ProcessResult PostgresCluster::Load(const std::string& database, const std::string& script,
                                         const std::string& setup) const {
  // The setup statements run in the same session as CREATE DATABASE, connected to postgres and not
  // to the new database. If one fails, its result is returned and the script is not run.
  const auto created = Psql("postgres", "CREATE DATABASE " + database + ";\n" + setup);
  if (created.exitCode != 0) return created;
  return e2e::RunHeadless(bin_ + "/psql -X -q -v ON_ERROR_STOP=1 -h '" + dir_ + "' -U qv -d " + database +
                              " -f '" + script + "'",
                          "/", "");
}

}  // namespace qv::test
