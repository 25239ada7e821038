#include "report/listing.h"

namespace ferro {

// Placeholder until the listing lands.
void ListDevices(Program& program) { (void)program; }

}  // namespace ferro
