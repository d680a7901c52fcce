// Temporary scaffolding: replaced stage by stage.
#include "setup/SetupSession.h"

namespace qv {
// A stub linked beside a full definition of the same function gives a duplicate symbol error.
void RunSetup(SetupSession&) {}
// Only the form kit's flag changes here; no stage is called, so Config stays as it was.
void RunConfigurationStages(SetupSession& s) { s.kit.UnderlineAfterEdit = true; }
void VariableFieldsStage(SetupSession&) {}
void DeriveAbbreviations(ConfigRecord&) {}
void PrinterDriverStage(SetupSession&) {}
void DataCheckStage(SetupSession&) {}
void SaveAndConvert(SetupSession&) {}
void DistrictNamesStage(SetupSession&) {}
}  // namespace qv
