// A machine file read into its functions: its form told by its first line
// that is not blank, then read as lspci's hex text or as the program's own
// dump file.
#include "platform/sim/machine_file.h"

#include "platform/sim/machine_text.h"

namespace ferro::sim {

bool ParseMachineText(std::string_view text, MachineFunctions& functions, ExtendedFunctions& extended,
                      MachineFileError& error) {
  functions.clear();
  extended.clear();
  LineReader probe(text);
  std::string_view line;
  unsigned number = 0;
  while (probe.Next(line, number)) {
    if (TrimRight(line).empty()) continue;
    if (StartsWith(line, "Bus=")) return ParseDumpText(LineReader(text), functions, extended, error);
    break;
  }
  return ParseLspciText(LineReader(text), functions, extended, error);
}

bool ParseMachineText(std::string_view text, MachineFunctions& functions, MachineFileError& error) {
  ExtendedFunctions extended;
  return ParseMachineText(text, functions, extended, error);
}

}  // namespace ferro::sim
