#include "platform/sim/machine_file.h"

#include <set>
#include <vector>

namespace ferro::sim {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly count hex digits at text[pos]; -1 when they are not there.
long HexField(const std::string& text, size_t pos, size_t count) {
  if (pos + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

bool Fail(MachineFileError& error, unsigned line, const std::string& message) {
  error.line = line;
  error.message = message;
  return false;
}

// "BB:DD.F" or "0000:BB:DD.F", then the end of the line or a space.
enum class Header { None, Function, OtherDomain };

Header ParseHeader(const std::string& line, FunctionAddress& address) {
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
bool ParseRow(const std::string& row, long& offset, uint8_t bytes[16]) {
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

bool ParseLspci(const std::vector<std::string>& lines, MachineFunctions& functions, MachineFileError& error) {
  ConfigBytes* current = nullptr;
  std::set<long> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    const unsigned number = static_cast<unsigned>(i + 1);
    const std::string& raw = lines[i];
    if (raw.empty() || raw[0] == '#' || raw[0] == ' ' || raw[0] == '\t') continue;
    FunctionAddress address{};
    const Header header = ParseHeader(raw, address);
    if (header == Header::OtherDomain) return Fail(error, number, "only PCI domain 0000 can be simulated");
    if (header == Header::Function) {
      if (functions.count(address) != 0) return Fail(error, number, "function given twice");
      current = &functions[address];
      current->fill(0);
      rows.clear();
      continue;
    }
    long offset = 0;
    uint8_t bytes[16];
    if (ParseRow(TrimRight(raw), offset, bytes)) {
      if (current == nullptr) return Fail(error, number, "row before any function header");
      if (offset >= 0x100) continue;  // extended configuration space is not simulated
      if (!rows.insert(offset).second) return Fail(error, number, "row given twice");
      for (int b = 0; b < 16; ++b) (*current)[static_cast<size_t>(offset + b)] = bytes[b];
      continue;
    }
    return Fail(error, number, "neither a function header nor a row of 16 bytes");
  }
  return true;
}

// "Bus=BBh, Device=DDh, Function=Fh"
bool ParseDumpHeader(const std::string& line, FunctionAddress& address) {
  static const std::string a = "Bus=", b = "h, Device=", c = "h, Function=";
  if (line.size() != a.size() + 2 + b.size() + 2 + c.size() + 1 + 1) return false;
  if (line.compare(0, a.size(), a) != 0) return false;
  size_t pos = a.size();
  const long bus = HexField(line, pos, 2);
  pos += 2;
  if (line.compare(pos, b.size(), b) != 0) return false;
  pos += b.size();
  const long device = HexField(line, pos, 2);
  pos += 2;
  if (line.compare(pos, c.size(), c) != 0) return false;
  pos += c.size();
  const long function = HexField(line, pos, 1);
  if (bus < 0 || device < 0 || device > 0x1F || function < 0 || function > 7 || line[pos + 1] != 'h') return false;
  address = FunctionAddress{static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  return true;
}

// Items "OO = HH" separated by two spaces.
bool ParseDumpRow(const std::string& row, ConfigBytes& bytes) {
  size_t pos = 0;
  while (pos < row.size()) {
    const long offset = HexField(row, pos, 2);
    const long value = HexField(row, pos + 5, 2);
    if (offset < 0 || value < 0 || row.compare(pos + 2, 3, " = ") != 0) return false;
    bytes[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
    pos += 7;
    if (pos == row.size()) return true;
    if (row.compare(pos, 2, "  ") != 0) return false;
    pos += 2;
  }
  return false;
}

bool ParseDump(const std::vector<std::string>& lines, MachineFunctions& functions, MachineFileError& error) {
  ConfigBytes* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const unsigned number = static_cast<unsigned>(i + 1);
    const std::string line = lines[i];
    if (TrimRight(line).empty()) continue;
    FunctionAddress address{};
    if (ParseDumpHeader(line, address)) {
      if (functions.count(address) != 0) return Fail(error, number, "function given twice");
      current = &functions[address];
      current->fill(0);
      continue;
    }
    if (current == nullptr) return Fail(error, number, "line before the first Bus= line");
    if (line.compare(0, 7, "Vendor=") == 0 || line.compare(0, 7, "Device=") == 0 || line.compare(0, 2, "  ") == 0) {
      continue;  // identifiers and names are taken from the bytes
    }
    if (ParseDumpRow(line, *current)) continue;
    return Fail(error, number, "not a line of a dump file");
  }
  return true;
}

}  // namespace

bool ParseMachineText(const std::string& text, MachineFunctions& functions, MachineFileError& error) {
  functions.clear();
  const std::vector<std::string> lines = SplitLines(text);
  for (const std::string& line : lines) {
    if (TrimRight(line).empty()) continue;
    if (line.compare(0, 4, "Bus=") == 0) return ParseDump(lines, functions, error);
    break;
  }
  return ParseLspci(lines, functions, error);
}

}  // namespace ferro::sim
