// Temporary scaffolding.
#include "common/Tables.h"
namespace qv {
std::string_view MessageTableEntry(int) { return {}; }
std::string_view HelpLineTableEntry(int) { return {}; }
const Real6 AreaFactor{};
}  // namespace qv
