// A simulated PC's functions written out as lspci -xxx text (-xxxx for a
// function with extended space).
#include "platform/sim/lspci_text.h"

namespace ferro::sim {

namespace {

constexpr unsigned kConfigBytes = 256;

void AppendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string LspciText(const MachineFunctions& functions, const ExtendedFunctions& extended) {
  std::string out;
  out.reserve(functions.size() * (40 + 16 * 52 + 1));
  for (const auto& [address, bytes] : functions) {
    // The header as lspci -n would write it: address, class, IDs, revision.
    AppendHex(out, address.bus, 2);
    out += ':';
    AppendHex(out, address.device, 2);
    out += '.';
    AppendHex(out, address.function, 1);
    out += ' ';
    AppendHex(out, static_cast<unsigned>(bytes[0x0B] << 8 | bytes[0x0A]), 4);
    out += ": ";
    AppendHex(out, static_cast<unsigned>(bytes[0x01] << 8 | bytes[0x00]), 4);
    out += ':';
    AppendHex(out, static_cast<unsigned>(bytes[0x03] << 8 | bytes[0x02]), 4);
    out += " (rev ";
    AppendHex(out, bytes[0x08], 2);
    out += ")\n";
    const auto beyond = extended.find(address);
    const unsigned end = beyond != extended.end() ? kExtendedEnd : kConfigBytes;
    for (unsigned row = 0; row < end; row += 16) {
      // As lspci writes the offset: at least two digits.
      AppendHex(out, row, row < kConfigBytes ? 2 : 3);
      out += ':';
      const uint8_t* source = row < kConfigBytes ? bytes.data() + row : beyond->second.data() + (row - kExtendedFirst);
      for (unsigned i = 0; i < 16; ++i) {
        out += ' ';
        AppendHex(out, source[i], 2);
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

}  // namespace ferro::sim
