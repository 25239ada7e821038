#include "report/dump.h"

namespace ferro {

// Placeholder until the dump writer lands.
void WriteDumpFile(Program& program) { (void)program; }

}  // namespace ferro
