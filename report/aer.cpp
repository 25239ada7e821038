// The error status registers of AER, each set bit by its name.
#include "report/aer.h"

#include "report/captured_space.h"

namespace ferro {

namespace {

constexpr uint16_t kUncorrectableStatus = 0x04;
constexpr uint16_t kCorrectableStatus = 0x10;

// The names of the status bits 0 to 21 (uncorrectable) and 0 to 13
// (correctable) that lspci names; an empty name is a bit without one.
constexpr char kUncorrectableNames[] =
    "\0\0\0\0DLP\0SDES\0\0\0\0\0\0\0TLP\0FCP\0CmpltTO\0CmpltAbrt\0UnxCmplt\0RxOF\0MalfTLP\0ECRC\0UnsupReq\0ACSViol";
constexpr unsigned kUncorrectableNamed = 22;
constexpr char kCorrectableNames[] = "RxErr\0\0\0\0\0\0BadTLP\0BadDLLP\0Rollover\0\0\0\0Timeout\0AdvNonFatalErr";
constexpr unsigned kCorrectableNamed = 14;

void AppendBits(Text& line, uint32_t status, const char* names, unsigned named) {
  for (unsigned bit = 0; bit < 32; ++bit) {
    if ((status & (1u << bit)) == 0) continue;
    line.Append(' ');
    const char* name = bit < named ? NthText(names, bit) : "";
    if (*name != '\0') {
      line.Append(name);
    } else {
      line.Append("bit ");
      AppendDecimal(line, bit);
    }
  }
}

}  // namespace

void DescribeAer(const ExtendedSource& source, uint16_t offset, Text& line) {
  uint32_t uncorrectable = 0;
  uint32_t correctable = 0;
  if (!source.Dword(static_cast<uint16_t>(offset + kUncorrectableStatus), uncorrectable) ||
      !source.Dword(static_cast<uint16_t>(offset + kCorrectableStatus), correctable)) {
    return;
  }
  if (uncorrectable == 0 && correctable == 0) {
    line.Append(" no errors logged");
    return;
  }
  if (uncorrectable != 0) {
    line.Append(" uncorrectable");
    AppendBits(line, uncorrectable, kUncorrectableNames, kUncorrectableNamed);
  }
  if (correctable != 0) {
    line.Append(uncorrectable != 0 ? ", correctable" : " correctable");
    AppendBits(line, correctable, kCorrectableNames, kCorrectableNamed);
  }
}

}  // namespace ferro
