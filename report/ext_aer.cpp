// The error status registers of AER, each set bit by its name.
#include "report/ext_aer.h"

#include "pci/capability_registers.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

// The names of the status bits that lspci names, by bit number; a bit
// without one is "bit N".
FERRO_NAME_TABLE(kUncorrectableNames, {4, "DLP"}, {5, "SDES"}, {12, "TLP"}, {13, "FCP"}, {14, "CmpltTO"},
                 {15, "CmpltAbrt"}, {16, "UnxCmplt"}, {17, "RxOF"}, {18, "MalfTLP"}, {19, "ECRC"}, {20, "UnsupReq"},
                 {21, "ACSViol"});
FERRO_NAME_TABLE(kCorrectableNames, {0, "RxErr"}, {6, "BadTLP"}, {7, "BadDLLP"}, {8, "Rollover"}, {12, "Timeout"},
                 {13, "AdvNonFatalErr"});

}  // namespace

void DescribeAer(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t uncorrectable = 0;
  uint32_t correctable = 0;
  if (!source.Dword(static_cast<uint16_t>(offset + kAerUncorrectableStatusOffset), uncorrectable) ||
      !source.Dword(static_cast<uint16_t>(offset + kAerCorrectableStatusOffset), correctable)) {
    return;
  }
  if (uncorrectable == 0 && correctable == 0) {
    line.Append(FERRO_FAR(" no errors logged"));
    return;
  }
  if (uncorrectable != 0) {
    line.Append(FERRO_FAR(" uncorrectable"));
    AppendNamedBits(line, uncorrectable, kUncorrectableNames);
  }
  if (correctable != 0) {
    line.Append(uncorrectable != 0 ? FERRO_FAR(", correctable") : FERRO_FAR(" correctable"));
    AppendNamedBits(line, correctable, kCorrectableNames);
  }
}

}  // namespace ferro
