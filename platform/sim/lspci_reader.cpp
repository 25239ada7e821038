// lspci's hex text read into functions: a header line per function, rows
// of 16 bytes at any offset of the 4096, each given once.
#include <bitset>
#include <cstring>

#include "platform/sim/machine_text.h"

namespace ferro::sim {

namespace {

// "BB:DD.F" or "0000:BB:DD.F", then the end of the line or a space.
enum class Header { None, Function, OtherDomain };

Header ParseHeader(std::string_view line, FunctionAddress& address) {
  size_t pos = 0;
  bool domain = false;
  if (line.size() >= 5 && line[4] == ':' && HexField(line, 0, 4) >= 0) {
    domain = true;
    pos = 5;
  }
  const long bus = HexField(line, pos, 2);
  const long device = HexField(line, pos + 3, 2);
  const long function = HexField(line, pos + 6, 1);
  if (bus < 0 || device < 0 || function < 0 || line[pos + 2] != ':' || line[pos + 5] != '.') return Header::None;
  if (line.size() > pos + 7 && line[pos + 7] != ' ') return Header::None;
  if (device > 0x1F || function > 7) return Header::None;
  if (domain && HexField(line, 0, 4) != 0) return Header::OtherDomain;
  address = FunctionAddress{static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  return Header::Function;
}

// "OO:" (two or three hex digits) and 16 bytes, each after one space.
bool ParseRow(std::string_view row, long& offset, uint8_t bytes[16]) {
  const size_t colon = row.find(':');
  if (colon != 2 && colon != 3) return false;
  offset = HexField(row, 0, colon);
  if (offset < 0 || offset % 16 != 0) return false;
  if (row.size() != colon + 1 + 16 * 3) return false;
  for (int i = 0; i < 16; ++i) {
    const size_t at = colon + 1 + 3 * static_cast<size_t>(i);
    const long value = HexField(row, at + 1, 2);
    if (row[at] != ' ' || value < 0) return false;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

bool ParseLspciText(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended,
                    MachineFileError& error) {
  FunctionAddress address{};
  ConfigBytes* current = nullptr;
  ExtendedBytes* currentExtended = nullptr;
  std::bitset<kExtendedEnd / 16> rows;  // bit n: the row at offset 16 n was given
  std::string_view raw;
  unsigned number = 0;
  while (lines.Next(raw, number)) {
    if (raw.empty() || raw[0] == '#' || raw[0] == ' ' || raw[0] == '\t') continue;
    const Header header = ParseHeader(raw, address);
    if (header == Header::OtherDomain) return Fail(error, number, "only PCI domain 0000 can be simulated");
    if (header == Header::Function) {
      const auto [entry, added] = functions.try_emplace(address);
      if (!added) return Fail(error, number, "function given twice");
      current = &entry->second;
      current->fill(0);
      currentExtended = nullptr;
      rows.reset();
      continue;
    }
    long offset = 0;
    uint8_t bytes[16];
    if (ParseRow(TrimRight(raw), offset, bytes)) {
      if (current == nullptr) return Fail(error, number, "row before any function header");
      const size_t row = static_cast<size_t>(offset) / 16;
      if (rows.test(row)) return Fail(error, number, "row given twice");
      rows.set(row);
      if (offset < static_cast<long>(kExtendedFirst)) {
        std::memcpy(current->data() + offset, bytes, sizeof bytes);
        continue;
      }
      if (currentExtended == nullptr) {
        currentExtended = &extended.try_emplace(address).first->second;
        currentExtended->fill(0);
      }
      std::memcpy(currentExtended->data() + (offset - kExtendedFirst), bytes, sizeof bytes);
      continue;
    }
    return Fail(error, number, "neither a function header nor a row of 16 bytes");
  }
  return true;
}

}  // namespace ferro::sim
