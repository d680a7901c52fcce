// Where the delivered QVCONFIG.DAT and District.DTA are installed, and the
// hint under a "file not found" report for one of them, which tells a
// newcomer where to copy it from.
#pragma once

#include <string>

#include "platform/DosError.h"

namespace qv {

// share/quorvel beside the running program's bin/ (the installed tree, or
// the build tree); empty when it holds no QVCONFIG.DAT.
std::string DeliveredFilesDirectory();

// "The delivered QVCONFIG.DAT is in /usr/share/quorvel; copy it here with
// cp /usr/share/quorvel/QVCONFIG.DAT ." for error 2 on a delivered file, ""
// for every other error.
std::string DeliveredFileHint(const DosError& error);

}  // namespace qv
