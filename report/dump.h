// The dump file: every present function's numbers, names and 256 bytes.
#ifndef FERRO_REPORT_DUMP_H
#define FERRO_REPORT_DUMP_H

#include "driver/program.h"

namespace ferro {

void WriteDumpFile(Program& program);

}  // namespace ferro

#endif
