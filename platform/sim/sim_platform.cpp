// The simulated PC's ports, scripted keyboard and ends: each port access
// counted and logged (the break rule is BreakGatedPorts', around them), the
// stats and port log written at every end.
#include "platform/sim/sim_platform.h"

#include <cerrno>
#include <cstring>

namespace ferro::sim {

uint8_t SimPorts::In8(uint16_t port) {
  const uint8_t value = chipset_.In8(port);
  ++counts_.portReads;
  if (log_ != nullptr) std::fprintf(log_, "R 8 %04X %02X\n", port, value);
  return value;
}

uint32_t SimPorts::In32(uint16_t port) {
  const uint32_t value = chipset_.In32(port);
  ++counts_.portReads;
  if (chipset_.IsConfigDataPort(port)) ++counts_.configReads;
  if (log_ != nullptr) std::fprintf(log_, "R 32 %04X %08X\n", port, value);
  return value;
}

void SimPorts::Out8(uint16_t port, uint8_t value) {
  chipset_.Out8(port, value);
  ++counts_.portWrites;
  if (log_ != nullptr) std::fprintf(log_, "W 8 %04X %02X\n", port, value);
}

void SimPorts::Out32(uint16_t port, uint32_t value) {
  chipset_.Out32(port, value);
  ++counts_.portWrites;
  if (log_ != nullptr) std::fprintf(log_, "W 32 %04X %08X\n", port, value);
}

void SimPorts::DisableInterrupts() {
  if (log_ != nullptr) std::fputs("CLI\n", log_);
}

void SimPorts::EnableInterrupts() {
  if (log_ != nullptr) std::fputs("STI\n", log_);
}

uint8_t ScriptKeys::WaitForKey() {
  if (next_ >= script_.size()) system_.KeysExhausted();
  return ReadKey();
}

uint8_t ScriptKeys::ReadKey() {
  if (next_ >= script_.size()) return 0;
  const char c = script_[next_++];
  return static_cast<uint8_t>(c == '\n' ? '\r' : c);
}

bool ScriptKeys::ReadLine(std::string& echo) {
  for (;;) {
    if (next_ >= script_.size()) system_.KeysExhausted();
    const uint8_t key = ReadKey();
    if (key == '\r') {
      echo += "\r\n";
      return true;
    }
    echo += static_cast<char>(key);
  }
}

void SimSystem::KeysExhausted() {
  FlushStandardOutput();
  std::fputs("ferrolist-sim: keyboard script exhausted\n", stderr);
  Exit(kExitKeysExhausted);
  __builtin_unreachable();
}

void SimSystem::AtEnd(int status) {
  int end = status;
  if (portLog_.file != nullptr) {
    if (!CloseChecked(portLog_.file)) {
      ReportFailure(portLog_, "port log");
      end = kExitSetupFailed;
    }
    portLog_.file = nullptr;
  }
  if (stats_.file != nullptr) {
    std::fprintf(stats_.file, "config_reads=%lu port_reads=%lu port_writes=%lu waited_ms=%lu records=%lu",
                 counts_.configReads, counts_.portReads, counts_.portWrites, counts_.waitedMs, counts_.records);
    // Only a run that read through the window names its reads.
    if (counts_.extendedReads > 0) std::fprintf(stats_.file, " extended_reads=%lu", counts_.extendedReads);
    std::fprintf(stats_.file, " exit=%d\n", end);
    if (!CloseChecked(stats_.file)) {
      ReportFailure(stats_, "stats");
      end = kExitSetupFailed;
    }
    stats_.file = nullptr;
  }
  if (end != status) {
    std::fflush(stderr);
    std::_Exit(end);
  }
}

}  // namespace ferro::sim
