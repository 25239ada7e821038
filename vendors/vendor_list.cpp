#include "vendors/vendor_list.h"

namespace ferro {

// Placeholder until the list reader lands: names nothing.
void LoadVendorList(Program& program) { (void)program; }

}  // namespace ferro
