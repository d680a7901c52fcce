// Temporary scaffolding, replaced by the real stage.
#include "setup/SetupSession.h"

namespace qv {
void PrinterDriverStage(SetupSession&) {}
}  // namespace qv
