// The dump file: every present function's numbers, identifiers, names and
// all 256 bytes of its configuration image as a hexadecimal table.
#ifndef FERRO_REPORT_DUMP_H
#define FERRO_REPORT_DUMP_H

#include "run/program.h"

namespace ferro {

// Writes one block per present record to the file DumpFileName (replacing
// it), or to standard output when the name is empty. With no present record
// nothing is created. A failed create, write or close ends the program.
void WriteDumpFile(Program& program);

}  // namespace ferro

#endif
