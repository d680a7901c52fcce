// A PostgreSQL cluster of a test's own, for the tests that load qvdata's SQL
// scripts and those of its mirror: initdb and pg_ctl in a temporary
// directory, as an unprivileged user (nobody when the test runs as root), the
// server on a Unix socket in that directory and on no TCP address. Stopped
// and removed with the object.
#pragma once

#include <string>

#include "tests/e2e/Tmux_support.h"

namespace qv::test {

// Whether a program is found on the PATH.
bool HaveProgram(const std::string& name);

class PostgresCluster {
 public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool Running() const { return running_; }
  // Why the cluster is not running.
  const std::string& Why() const { return why_; }
  // The directory of the server's socket.
  const std::string& Socket() const { return dir_; }
  // The URI of `database` on the cluster's socket, as user qv.
  std::string Uri(const std::string& database) const;

  // Stops the server (fast: open sessions are ended) and starts it again.
  bool Stop();
  bool Start();

  // The folder of the server's programs (psql among them).
  const std::string& Programs() const { return bin_; }

  // psql on `database` with `input` as its script, stopping at the first
  // error; the rows unaligned, fields between |, no headers.
  e2e::ProcessResult Psql(const std::string& database, const std::string& input) const;
  // `psql -v ON_ERROR_STOP=1 -f script` into a new database, made with the
  // statements of `setup` after its CREATE DATABASE.
  e2e::ProcessResult Load(const std::string& database, const std::string& script,
                          const std::string& setup = "") const;

 private:
  std::string bin_;
  std::string dir_;
  std::string as_;
  std::string why_;
  bool running_ = false;
};

}  // namespace qv::test
