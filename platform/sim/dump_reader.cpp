// The program's own dump file read into functions: a block per function,
// all of its 256 bytes (and, written with EXT, all 3840 extended ones),
// each given once.
#include <bitset>
#include <string>

#include "platform/sim/machine_text.h"

namespace ferro::sim {

namespace {

constexpr size_t kDumpBytes = 256;

// "Bus=BBh, Device=DDh, Function=Fh"
bool ParseDumpHeader(std::string_view line, FunctionAddress& address) {
  constexpr std::string_view a = "Bus=", b = "h, Device=", c = "h, Function=";
  if (line.size() != a.size() + 2 + b.size() + 2 + c.size() + 1 + 1) return false;
  if (!StartsWith(line, a)) return false;
  size_t pos = a.size();
  const long bus = HexField(line, pos, 2);
  pos += 2;
  if (line.substr(pos, b.size()) != b) return false;
  pos += b.size();
  const long device = HexField(line, pos, 2);
  pos += 2;
  if (line.substr(pos, c.size()) != c) return false;
  pos += c.size();
  const long function = HexField(line, pos, 1);
  if (bus < 0 || device < 0 || device > 0x1F || function < 0 || function > 7 || line[pos + 1] != 'h') return false;
  address = FunctionAddress{static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  return true;
}

// The bytes of one dump block: the 256 of the header, and with the keyword
// EXT the 3840 at 100h-FFFh; given marks each offset a row gave.
struct DumpBlock {
  ConfigBytes* bytes = nullptr;
  ExtendedBytes extendedBytes{};
  std::bitset<kExtendedEnd> given;
  FunctionAddress address{};
  unsigned headerLine = 0;
};

// Items "OO = HH" (offsets 00-FF) or "OOO = HH" (100-FFF) separated by two
// spaces, all of one width in a row. A well-formed row that gives a byte
// some earlier row gave already sets twice: the file is refused there, as a
// dump the program wrote never repeats a byte.
bool ParseDumpRow(std::string_view row, DumpBlock& block, bool& twice) {
  twice = false;
  const size_t width = row.size() > 3 && row.substr(3, 3) == " = " ? 3 : 2;
  size_t pos = 0;
  while (pos < row.size()) {
    const long offset = HexField(row, pos, width);
    const long value = HexField(row, pos + width + 3, 2);
    if (offset < 0 || value < 0 || row.substr(pos + width, 3) != " = ") return false;
    if (width == 3 && offset < static_cast<long>(kExtendedFirst)) return false;
    if (block.given.test(static_cast<size_t>(offset))) {
      twice = true;
      return true;
    }
    if (width == 2) {
      (*block.bytes)[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
    } else {
      block.extendedBytes[static_cast<size_t>(offset) - kExtendedFirst] = static_cast<uint8_t>(value);
    }
    block.given.set(static_cast<size_t>(offset));
    pos += width + 5;
    if (pos == row.size()) return true;
    if (row.substr(pos, 2) != "  ") return false;
    pos += 2;
  }
  return false;
}

// A dump block holds every byte of its function (and, when it has any
// extended bytes, every one of those); one cut short is not a capture,
// whatever part of it survived.
bool BlockComplete(const DumpBlock& block, ExtendedFunctions& extended, MachineFileError& error) {
  size_t header = 0;
  for (size_t i = 0; i < kDumpBytes; ++i) header += block.given.test(i) ? 1 : 0;
  if (header != kDumpBytes) {
    return Fail(error, block.headerLine,
                "the function's block gives only " + std::to_string(header) + " of its 256 bytes");
  }
  const size_t beyond = block.given.count() - header;
  if (beyond == 0) return true;
  if (beyond != kExtendedEnd - kExtendedFirst) {
    return Fail(error, block.headerLine,
                "the function's block gives only " + std::to_string(beyond) + " of its 3840 extended bytes");
  }
  extended[block.address] = block.extendedBytes;
  return true;
}

}  // namespace

bool ParseDumpText(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended,
                   MachineFileError& error) {
  DumpBlock block;
  std::string_view line;
  unsigned number = 0;
  while (lines.Next(line, number)) {
    if (TrimRight(line).empty()) continue;
    FunctionAddress address{};
    if (ParseDumpHeader(line, address)) {
      if (block.bytes != nullptr && !BlockComplete(block, extended, error)) return false;
      const auto [entry, added] = functions.try_emplace(address);
      if (!added) return Fail(error, number, "function given twice");
      block.bytes = &entry->second;
      block.bytes->fill(0);
      block.extendedBytes.fill(0);
      block.given.reset();
      block.address = address;
      block.headerLine = number;
      continue;
    }
    if (block.bytes == nullptr) return Fail(error, number, "line before the first Bus= line");
    if (StartsWith(line, "Vendor=") || StartsWith(line, "Device=") || StartsWith(line, "  ")) {
      continue;  // identifiers and names are taken from the bytes
    }
    bool twice = false;
    if (ParseDumpRow(line, block, twice)) {
      if (twice) return Fail(error, number, "row given twice");
      continue;
    }
    return Fail(error, number, "not a line of a dump file");
  }
  return block.bytes == nullptr || BlockComplete(block, extended, error);
}

}  // namespace ferro::sim
