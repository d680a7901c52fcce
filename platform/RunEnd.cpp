/*
 * Keeps the common exit status rows as constant data and merges a program's own rows into a copy
 * of them. Rows are matched by the text of their codes, never by number, and the order of the
 * table is the order of the result. The rows hold views, so the text behind a program's own rows
 * must outlive the returned list.
 */
#include "platform/RunEnd.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// A change to a codes text here also changes which own rows replace it.
constexpr std::array kTable{
    ExitStatus{"0", "normal end"},
    ExitStatus{"1", "headless input ended before the program finished (or an unforeseen failure, "
                    "reported on stderr after the program's name)"},
    ExitStatus{"2, 3, 4, 5, 100, 101",
               "runtime error N: a file operation failed, reported as \"Runtime error N: <file>: "
               "<reason>\" (2 file not found, 3 path not found, 4 too many open files, 5 access "
               "denied, also another run in the directory, a directory that cannot be read (so not "
               "locked) or an unfinishable journal, 100 file "
               "shorter than a record, 101 disk full)"},
    ExitStatus{"64", "usage error: an unknown option or argument, or an option without its value"},
    ExitStatus{"65", "a value given to an option or read from an imported file is not accepted"},
    ExitStatus{"69",
               "this terminal cannot be driven (TERM unset, unknown or without cursor "
               "addressing); with standard input redirected the program runs headless",
               true},
    ExitStatus{"74", "standard output could not be written (the final screen of a headless run, the help, "
                     "the version, or the text an option prints)"},
    ExitStatus{"130", "ended by Ctrl+C or Ctrl+Break"},
    ExitStatus{"203", "out of memory, reported as \"Runtime error 203: out of memory\""},
    ExitStatus{"128+n", "ended by signal n (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM), terminal restored"},
};

}  // namespace

std::span<const ExitStatus> ExitStatuses() { return kTable; }

std::vector<ExitStatus> ExitStatusesOf(bool console, std::span<const ExitStatus> own) {
  const auto ownRow = [own](std::string_view codes) {
    return std::find_if(own.begin(), own.end(), [codes](const ExitStatus& s) { return s.codes == codes; });
  };
  std::vector<ExitStatus> rows;
  for (const ExitStatus& s : kTable) {
    // Skipped before the lookup, so without a console an own row "69" is dropped too.
    if (s.consoleOnly && !console) continue;
    // The whole text must match: an own "5" does not replace "2, 3, 4, 5, 100, 101" but is added
    // after "128+n".
    const auto mine = ownRow(s.codes);
    rows.push_back(mine != own.end() ? *mine : s);
  }
  for (const ExitStatus& s : own) {
    // Looks in the full table, not in rows, so replaced rows are not added twice.
    const bool listed = std::any_of(kTable.begin(), kTable.end(), [&s](const ExitStatus& t) { return t.codes == s.codes; });
    if (!listed) rows.push_back(s);
  }
  return rows;
}

}  // namespace qv
