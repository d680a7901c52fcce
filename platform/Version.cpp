// Version: the version of the package as the build set it, compiled into this one file alone.
#include "platform/Version.h"

#ifndef QV_VERSION
#error "QV_VERSION must be defined by the build (the project's version)"
#endif

namespace qv {

const char* PackageVersion() { return QV_VERSION; }

}  // namespace qv
