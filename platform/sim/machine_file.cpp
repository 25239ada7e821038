// The two forms of a machine file read into its functions: lspci's hex
// text and the program's own dump file.
#include "platform/sim/machine_file.h"

#include <bitset>
#include <cstring>

namespace ferro::sim {

namespace {

constexpr size_t kDumpBytes = 256;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly count hex digits at text[pos]; -1 when they are not there.
long HexField(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The lines of the text as views into it: a line ends with a line feed, a
// carriage return and line feed, or a carriage return alone (as the vendor
// list's lines may end); a last line without its end is kept.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line and its 1-based number; false after the last one.
  bool Next(std::string_view& line, unsigned& number) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    const size_t rest = text_.size() - pos_;
    const void* feed = std::memchr(start, '\n', rest);
    size_t length = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - start) : rest;
    size_t next = feed != nullptr ? length + 1 : length;
    const void* cr = std::memchr(start, '\r', length);
    if (cr != nullptr) {
      length = static_cast<size_t>(static_cast<const char*>(cr) - start);
      // CR LF ends the line as one; a CR alone ends it by itself.
      next = length + 1 < rest && start[length + 1] == '\n' ? length + 2 : length + 1;
    }
    pos_ += next;
    line = std::string_view(start, length);
    number = ++number_;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  unsigned number_ = 0;
};

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool Fail(MachineFileError& error, unsigned line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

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

bool ParseLspci(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended, MachineFileError& error) {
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

bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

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

bool ParseDump(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended, MachineFileError& error) {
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

}  // namespace

bool ParseMachineText(std::string_view text, MachineFunctions& functions, ExtendedFunctions& extended,
                      MachineFileError& error) {
  functions.clear();
  extended.clear();
  LineReader probe(text);
  std::string_view line;
  unsigned number = 0;
  while (probe.Next(line, number)) {
    if (TrimRight(line).empty()) continue;
    if (StartsWith(line, "Bus=")) return ParseDump(LineReader(text), functions, extended, error);
    break;
  }
  return ParseLspci(LineReader(text), functions, extended, error);
}

bool ParseMachineText(std::string_view text, MachineFunctions& functions, MachineFileError& error) {
  ExtendedFunctions extended;
  return ParseMachineText(text, functions, extended, error);
}

}  // namespace ferro::sim
