// Fuzz target: the machine-file parser of ferrolist-sim.
//
// Any bytes in. The parser must either name a line of the text and say what
// is wrong with it, or give functions with valid addresses. What it accepted
// must survive a round trip: written out again in lspci form (also by the
// simulator's own --lspci writer) and in the program's own dump form, it
// parses to the same functions, and the chipset answers configuration reads
// of them with their bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/chipset.h"
#include "platform/sim/lspci_text.h"
#include "platform/sim/machine_file.h"

namespace {

using ferro::ConfigMechanism;
using ferro::sim::Chipset;
using ferro::sim::ConfigBytes;
using ferro::sim::FunctionAddress;
using ferro::sim::MachineFileError;
using ferro::sim::MachineFunctions;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "machine file fuzz: %s\n", what);
  std::abort();
}

std::string Hex(unsigned value, int digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string AsLspci(const MachineFunctions& functions) {
  std::string text;
  for (const auto& [address, bytes] : functions) {
    text += Hex(address.bus, 2) + ":" + Hex(address.device, 2) + "." + Hex(address.function, 1) + " function\n";
    for (unsigned row = 0; row < 256; row += 16) {
      text += Hex(row, 2) + ":";
      for (unsigned i = 0; i < 16; ++i) text += " " + Hex(bytes[row + i], 2);
      text += "\n";
    }
  }
  return text;
}

std::string AsDump(const MachineFunctions& functions) {
  std::string text;
  for (const auto& [address, bytes] : functions) {
    text += "Bus=" + Hex(address.bus, 2) + "h, Device=" + Hex(address.device, 2) +
            "h, Function=" + Hex(address.function, 1) + "h\r\n";
    text += "Vendor=" + Hex(bytes[0] | bytes[1] << 8, 4) + "\r\n  a vendor\r\n";
    text += "Device=" + Hex(bytes[2] | bytes[3] << 8, 4) + "\r\n\r\n";
    for (unsigned row = 0; row < 256; row += 8) {
      for (unsigned k = row; k < row + 8; ++k) text += (k != row ? "  " : "") + Hex(k, 2) + " = " + Hex(bytes[k], 2);
      text += "\r\n";
    }
    text += "\r\n\r\n";
  }
  return text;
}

bool SameFunctions(const MachineFunctions& a, const MachineFunctions& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first < j->first || j->first < i->first || i->second != j->second) return false;
  }
  return true;
}

void ExpectSame(const MachineFunctions& parsed, const std::string& again, const char* form) {
  MachineFunctions reparsed;
  MachineFileError error;
  if (!ParseMachineText(again, reparsed, error)) {
    std::fprintf(stderr, "%s form, line %u: %s\n", form, error.line, error.message.c_str());
    Broken("an accepted machine does not parse again");
  }
  if (!SameFunctions(reparsed, parsed)) Broken("an accepted machine parses to other functions");
}

// Lines as the reader counts them: each ends with LF, CR LF or CR alone.
unsigned LineCount(const std::string& text) {
  unsigned lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines += text[i] == '\n' || text[i] == '\r';
  }
  return lines + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MachineFunctions functions;
  MachineFileError error;
  if (!ParseMachineText(text, functions, error)) {
    if (error.message.empty()) Broken("a rejected machine file without a message");
    if (error.line > LineCount(text)) Broken("a rejected machine file names a line it does not have");
    return 0;
  }
  for (const auto& [address, bytes] : functions) {
    if (address.device > 0x1F || address.function > 7) Broken("a function with an impossible address");
  }
  ExpectSame(functions, AsLspci(functions), "lspci");
  ExpectSame(functions, AsDump(functions), "dump");
  ExpectSame(functions, ferro::sim::LspciText(functions), "--lspci");

  // Mechanism 1 gives every accepted function's dwords back.
  Chipset chipset(ConfigMechanism::One, functions);
  for (const auto& [address, bytes] : functions) {
    for (unsigned offset = 0; offset < 256; offset += 4) {
      chipset.Out32(0x0CF8, 0x80000000u | address.bus << 16 | address.device << 11 | address.function << 8 | offset);
      const uint32_t expected = static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                                      static_cast<uint32_t>(bytes[offset + 3]) << 24);
      if (chipset.In32(0x0CFC) != expected) Broken("the chipset answers other bytes than the file gave");
    }
  }
  return 0;
}
