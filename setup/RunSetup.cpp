// Temporary scaffolding, replaced by the real stage.
#include "setup/SetupSession.h"

namespace qv {
void RunSetup(SetupSession&) {}
void RunConfigurationStages(SetupSession& s) { s.kit.UnderlineAfterEdit = true; }
}  // namespace qv
