// A simulated PC's functions written out as lspci -xxx text.
#include "platform/sim/lspci_text.h"

namespace ferro::sim {

namespace {

constexpr unsigned kConfigBytes = 256;

void AppendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string LspciText(const MachineFunctions& functions) {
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
    for (unsigned row = 0; row < kConfigBytes; row += 16) {
      AppendHex(out, row, 2);
      out += ':';
      for (unsigned i = 0; i < 16; ++i) {
        out += ' ';
        AppendHex(out, bytes[row + i], 2);
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

}  // namespace ferro::sim
