// The pieces both forms of a machine file are read with: hex fields, the
// lines of the text, and the error of the first line at fault; and the two
// readers, lspci's hex text (lspci_reader.cpp) and the program's own dump
// (dump_reader.cpp).
#ifndef FERRO_PLATFORM_SIM_MACHINE_TEXT_H
#define FERRO_PLATFORM_SIM_MACHINE_TEXT_H

#include <cstring>
#include <string>
#include <string_view>

#include "platform/sim/machine_file.h"

namespace ferro::sim {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly count hex digits at text[pos]; -1 when they are not there.
inline long HexField(std::string_view text, size_t pos, size_t count) {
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

inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline bool Fail(MachineFileError& error, unsigned line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

inline bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// The text read as lspci -x, -xxx, -xxxx or -vxxx prints it.
bool ParseLspciText(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended,
                    MachineFileError& error);
// The text read as the program's dump file.
bool ParseDumpText(LineReader lines, MachineFunctions& functions, ExtendedFunctions& extended, MachineFileError& error);

}  // namespace ferro::sim

#endif
