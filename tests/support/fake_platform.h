// A complete in-memory platform for unit tests: the simulated chipset behind
// recorded ports, a console that keeps what was written and answers scripted
// keys, a heap with a record limit, and a system with in-memory files. The
// program's own ends become exceptions that a test can catch.
#ifndef FERRO_TESTS_SUPPORT_FAKE_PLATFORM_H
#define FERRO_TESTS_SUPPORT_FAKE_PLATFORM_H

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/chipset.h"
#include "run/device_table.h"

namespace ferro::testing {

// Thrown by FakeSystem::Exit.
struct ProgramEnded {
  int status;
};
// Thrown by FakeSystem::FailIo.
struct IoFailed {
  IoError error;
};
// Thrown when a wait finds no scripted key left.
struct KeysExhausted {};

struct PortAccess {
  char kind;  // 'R', 'W', 'C' (interrupts masked), 'S' (enabled)
  int width;  // 8 or 32; 0 for C and S
  uint16_t port;
  uint32_t value;
  bool operator==(const PortAccess& o) const {
    return kind == o.kind && width == o.width && port == o.port && value == o.value;
  }
};

class FakePorts : public PortIo {
 public:
  explicit FakePorts(sim::Chipset chipset) : chipset_(std::move(chipset)) {}
  uint8_t In8(uint16_t port) override {
    const uint8_t v = chipset_.In8(port);
    log.push_back({'R', 8, port, v});
    return v;
  }
  uint32_t In32(uint16_t port) override {
    const uint32_t v = chipset_.In32(port);
    if (chipset_.IsConfigDataPort(port)) ++configReads;
    log.push_back({'R', 32, port, v});
    return v;
  }
  void Out8(uint16_t port, uint8_t value) override {
    chipset_.Out8(port, value);
    log.push_back({'W', 8, port, value});
  }
  void Out32(uint16_t port, uint32_t value) override {
    chipset_.Out32(port, value);
    log.push_back({'W', 32, port, value});
  }
  void DisableInterrupts() override { log.push_back({'C', 0, 0, 0}); }
  void EnableInterrupts() override { log.push_back({'S', 0, 0, 0}); }
  void Pause() override { ++pauses; }

  std::vector<PortAccess> log;
  unsigned configReads = 0;
  unsigned pauses = 0;

 private:
  sim::Chipset chipset_;
};

class FakeConsole : public Console {
 public:
  bool Write(const char* bytes, size_t count) override {
    if (failWrites) return false;
    screen.append(bytes, count);
    return true;
  }
  void ClearScreen() override { ++clears; }
  void SetHighIntensity(bool high) override {
    if (high != highIntensity) screen += high ? "<B>" : "</B>";
    highIntensity = high;
  }
  uint8_t WaitForKey() override {
    if (keys.empty()) throw KeysExhausted{};
    return Take();
  }
  bool KeyPressed() override { return !keys.empty(); }
  uint8_t ReadKey() override { return Take(); }
  bool ReadLine() override {
    ++linesRead;
    if (failReadLine) return false;
    for (;;) {
      if (keys.empty()) throw KeysExhausted{};
      const uint8_t k = Take();
      if (k == '\r' || k == '\n') return true;
    }
  }
  void WaitMilliseconds(unsigned ms) override { waitedMs += ms; }

  void Type(const std::string& text) {
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  }

  std::string screen;  // intensity changes appear as <B> and </B>
  std::deque<uint8_t> keys;
  bool highIntensity = false;
  bool failWrites = false;
  bool failReadLine = false;
  unsigned clears = 0;
  unsigned linesRead = 0;
  unsigned long waitedMs = 0;

 private:
  uint8_t Take() {
    const uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
};

class FakeHeap : public Heap {
 public:
  ~FakeHeap() {
    for (void* p : blocks_) std::free(p);
    for (void* p : workspaceBlocks_) std::free(p);
  }
  void ReturnNullOnFailure() override { ++policyInstalls; }
  void* Allocate(size_t bytes) override {
    if (recordLimit >= 0 && static_cast<long>(blocks_.size()) >= recordLimit) return nullptr;
    void* p = std::malloc(bytes);
    blocks_.push_back(p);
    return p;
  }
  void* AllocateWorkspace(size_t bytes) override {
    if (!workspace) return nullptr;
    void* p = std::calloc(1, bytes);
    workspaceBlocks_.push_back(p);
    return p;
  }
  size_t Allocations() const { return blocks_.size(); }

  long recordLimit = -1;  // -1: no limit
  bool workspace = true;  // false: the machine has no room beside the records
  unsigned policyInstalls = 0;

 private:
  std::vector<void*> blocks_;
  std::vector<void*> workspaceBlocks_;
};

class FakeSystem : public System {
 public:
  bool StandardOutputIsConsole() override { return stdoutIsConsole; }
  bool WriteStandardOutput(const char* bytes, size_t count) override {
    if (failStandardOutput) return false;
    standardOutput.append(bytes, count);
    return true;
  }
  unsigned ArgumentCount() override { return static_cast<unsigned>(arguments.size()); }
  void Argument(unsigned index, Text& out) override {
    out.Assign(arguments[index - 1].data(), static_cast<unsigned>(arguments[index - 1].size()));
  }
  void ProgramPath(Text& out) override { out.Assign(programPath.c_str()); }

  int OpenForReading(const char* name) override {
    auto found = files.find(name);
    if (found == files.end() || unreadable.count(name) != 0) return -1;
    open_.push_back({name, 0, false});
    ++opens;
    return static_cast<int>(open_.size() - 1);
  }
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override {
    if (failReads) return -1;
    OpenFile& f = open_[handle];
    const std::string& data = files[f.name];
    size_t n = 0;
    while (n < count && f.position < data.size()) buffer[n++] = static_cast<uint8_t>(data[f.position++]);
    ++blockReads;
    return static_cast<int>(n);
  }
  bool SeekFile(int handle, uint32_t offset) override {
    ++seeks;
    if (failSeeks) return false;
    open_[handle].position = offset;
    return true;
  }
  bool FileLength(int handle, uint32_t& length) override {
    if (failSeeks) return false;
    length = static_cast<uint32_t>(files[open_[handle].name].size());
    return true;
  }
  bool Close(int handle) override {
    if (open_[handle].writing && failClose) return false;
    open_[handle].closed = true;
    return true;
  }
  int Create(const char* name) override {
    if (failCreate) return -1;
    files[name].clear();
    created.push_back(name);
    open_.push_back({name, 0, true});
    return static_cast<int>(open_.size() - 1);
  }
  bool WriteFile(int handle, const char* bytes, unsigned count) override {
    ++writes;
    if (failWriteNumber != 0 && writes >= failWriteNumber) return false;
    files[open_[handle].name].append(bytes, count);
    return true;
  }
  [[noreturn]] void Exit(int status) override { throw ProgramEnded{status}; }
  [[noreturn]] void FailIo(IoError error) override { throw IoFailed{error}; }
  [[noreturn]] void FailDumpNameTooLong() override {
    dumpNameTooLong = true;
    throw IoFailed{IoError::DumpCreate};
  }

  bool AllClosed() const {
    for (const OpenFile& f : open_) {
      if (!f.closed) return false;
    }
    return true;
  }

  bool stdoutIsConsole = true;
  bool failStandardOutput = false;
  std::string standardOutput;
  std::vector<std::string> arguments;
  std::string programPath = "FERRO.EXE";
  std::map<std::string, std::string> files;
  std::map<std::string, bool> unreadable;
  std::vector<std::string> created;
  bool failReads = false;
  bool failCreate = false;
  bool dumpNameTooLong = false;  // FailDumpNameTooLong was called
  bool failClose = false;
  unsigned failWriteNumber = 0;  // the n-th write (from 1) and later fail
  unsigned writes = 0;
  unsigned opens = 0;
  unsigned blockReads = 0;
  unsigned seeks = 0;
  bool failSeeks = false;  // SeekFile and FileLength fail

 private:
  struct OpenFile {
    std::string name;
    size_t position;
    bool writing;
    bool closed = false;
  };
  std::vector<OpenFile> open_;
};

// A machine for a test: functions given as (bus, device, function) and
// their configuration bytes.
struct FakeMachine {
  FakeMachine(ConfigMechanism mechanism, sim::MachineFunctions functions)
      : ports(sim::Chipset(mechanism, std::move(functions))), platform{ports, console, heap, system} {}
  FakePorts ports;
  FakeConsole console;
  FakeHeap heap;
  FakeSystem system;
  Platform platform;
};

// Creates the table's next record (slot LastSlot + 1), present unless told
// otherwise (the spare slot after the last function); null when the heap
// refuses it.
// The address of a function from plain numbers, as test tables give them.
inline FunctionAddress Address(unsigned bus, unsigned device, unsigned function) {
  return {static_cast<BusNumber>(bus), static_cast<DeviceNumber>(device), static_cast<FunctionNumber>(function)};
}

inline DeviceRecord* AppendRecord(DeviceTable& table, Heap& heap, bool present = true) {
  const uint16_t slot = static_cast<uint16_t>(table.lastSlot + 1);
  if (!AllocateDeviceRecord(table, heap, slot)) return nullptr;
  table.slots[slot]->present = present ? 1 : 0;
  return table.slots[slot];
}

// Configuration bytes with the given identification, class and header type.
inline sim::ConfigBytes MakeFunction(uint16_t vendor, uint16_t device, uint8_t revision = 0, uint8_t headerType = 0,
                                     uint8_t baseClass = 0, uint8_t subClass = 0) {
  sim::ConfigBytes b{};
  b[0] = static_cast<uint8_t>(vendor);
  b[1] = static_cast<uint8_t>(vendor >> 8);
  b[2] = static_cast<uint8_t>(device);
  b[3] = static_cast<uint8_t>(device >> 8);
  b[8] = revision;
  b[0x0A] = subClass;
  b[0x0B] = baseClass;
  b[0x0E] = headerType;
  return b;
}

}  // namespace ferro::testing

#endif
