// The Advanced Error Reporting capability (keyword EXT): which uncorrectable
// and correctable errors the function has logged.
#ifndef FERRO_REPORT_EXT_AER_H
#define FERRO_REPORT_EXT_AER_H

#include <stdint.h>

#include "report/ext_chain.h"
#include "report/line.h"

namespace ferro {

// " uncorrectable DLP TLP, correctable RxErr": every set bit of the
// uncorrectable (+04h) and correctable (+10h) error status by its name as
// lspci gives it ("bit N" for one it does not name), or " no errors logged".
void DescribeAer(const ExtendedSource& source, uint16_t offset, Line& line);

}  // namespace ferro

#endif
