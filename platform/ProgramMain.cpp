// Temporary scaffolding.
#include "platform/ProgramMain.h"
#include "platform/FakeConsole.h"
namespace qv {
int RunProgram(int, char**, const ProgramInfo&, const std::function<void(Console&)>& body) {
  FakeConsole c;
  body(c);
  return 0;
}
}  // namespace qv
