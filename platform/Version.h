// The version of the package, as the build set it (only Version.cpp is
// compiled with it, so a new version rebuilds that one file).
#pragma once

namespace qv {

const char* PackageVersion();

}  // namespace qv
