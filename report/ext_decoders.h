// Decoders of the extended capabilities other than AER (keyword EXT): each
// appends its fields to the capability's line after its version, and
// nothing more when a read through the window fails.
#ifndef FERRO_REPORT_EXT_DECODERS_H
#define FERRO_REPORT_EXT_DECODERS_H

#include <stdint.h>

#include "report/ext_chain.h"
#include "report/line.h"

namespace ferro {

// " 00-11-22-33-44-55-66-77": the serial number (+04h low dword, +08h high),
// most significant byte first in lower-case hex, as lspci writes it.
void DescribeSerialNumber(const ExtendedSource& source, uint16_t offset, Line& line);

// " ID 0001h rev 1 length 010h": the VSEC header (+04h).
void DescribeVendorSpecific(const ExtendedSource& source, uint16_t offset, Line& line);

// " enabled SrcValid ReqRedir" (or " none enabled"): the ACS control (+06h)
// bits by lspci's names.
void DescribeAccessControl(const ExtendedSource& source, uint16_t offset, Line& line);

// " next function 1": the ARI capability's next function number (+04h bits 15-8).
void DescribeAri(const ExtendedSource& source, uint16_t offset, Line& line);

// " 7 total, 7 initial, 0 enabled VFs, VF device 10CAh": TotalVFs (+0Eh),
// InitialVFs (+0Ch), NumVFs (+10h) and the VF device ID (+1Ah).
void DescribeSrIov(const ExtendedSource& source, uint16_t offset, Line& line);

// " BAR 0 256 MB of 1 MB-256 MB": for each resizable BAR, its index and
// current size (control bits 13-8) and the smallest and largest supported.
void DescribeResizableBar(const ExtendedSource& source, uint16_t offset, Line& line);

// " max snoop 3x1048576 ns, no-snoop 3x1048576 ns": the latency value and
// the scale of each.
void DescribeLtr(const ExtendedSource& source, uint16_t offset, Line& line);

// " lane errors 0 3" or " no lane errors": the lane error status (+08h).
void DescribeSecondaryExpress(const ExtendedSource& source, uint16_t offset, Line& line);

// " triggered (ERR_FATAL)" or " not triggered": the DPC status (+08h).
void DescribeDpc(const ExtendedSource& source, uint16_t offset, Line& line);

// " supports PCI-PM_L1.2 PCI-PM_L1.1 ASPM_L1.2 ASPM_L1.1, enabled ASPM_L1.1"
// (or " none enabled"): capabilities (+04h) and control 1 (+08h) bits 3-0.
void DescribeL1Substates(const ExtendedSource& source, uint16_t offset, Line& line);

}  // namespace ferro

#endif
