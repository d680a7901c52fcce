// Temporary scaffolding, replaced by the real stage.
#include "setup/SetupSession.h"

namespace qv {
void VariableFieldsStage(SetupSession&) {}
void DeriveAbbreviations(ConfigRecord&) {}
}  // namespace qv
