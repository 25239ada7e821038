// The MS-DOS platform's parts of the seam: real port instructions and
// interrupt masking, the PC text screen and the BIOS keyboard (dos_screen,
// dos_keyboard, dos_wait), a heap inside the data segment (dos_heap), and
// DOS for standard output, arguments, files and the process end
// (dos_system, dos_dump_file, dos_end).
#ifndef FERRO_PLATFORM_DOS_DOS_PLATFORM_H
#define FERRO_PLATFORM_DOS_DOS_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/dos/acpi_window.h"
#include "platform/platform.h"
#include "platform/x86_ports.h"

extern "C" {
// Set by startup.S.
extern uint16_t ferro_psp_segment;
extern volatile uint8_t ferro_break_pressed;
// Puts the BIOS Ctrl-Break vector back and ends with INT 21h AH=4Ch. The
// status is taken from the stack (startup.S jumps here too).
[[noreturn, gnu::regparm(0), gnu::cdecl]] void ferro_dos_exit(int status);
}

namespace ferro::dos {

// Writes "FERRO: " and the text as one line to DOS handle 2 (the console,
// which DOS never redirects) and ends the program with the status.
[[noreturn]] void FailWithReport(const char* text, int status);
// The same with kExitInternalFault: a fault of the program itself.
[[noreturn]] void Abort(const char* text);

// Ends the program with status 255 when Ctrl-Break was pressed.
void CheckBreak();

// The BIOS tick count (0040:006Ch), read whole (dos_wait).
uint32_t BiosTickCount();

// The heap: every byte between the end of BSS and the stack, then the
// memory above the data segment once workspace opened it.
void* HeapAllocate(size_t bytes);
// Workspace from the memory above the data segment, which the first call
// opens; null where that memory cannot be reached (virtual 8086 mode).
void* HeapAllocateWorkspace(size_t bytes);
void HeapReturnNullOnFailure();
// Bytes the heap can still hand out.
size_t HeapFree();

// The port instructions as they stand, and the interrupt flag.
class DosPorts final : public x86::PortInstructions {
 public:
  void DisableInterrupts() override { asm volatile("cli" : : : "memory"); }
  void EnableInterrupts() override { asm volatile("sti" : : : "memory"); }
};

// The text screen, written directly in its memory, with the cursor and
// scrolling of a PC console; the keyboard through INT 16h.
class DosConsole final : public Console {
 public:
  DosConsole();
  bool Write(const char* bytes, size_t count) override;
  void ClearScreen() override;
  void SetHighIntensity(bool high) override;
  uint8_t WaitForKey() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  bool ReadLine() override;
  void WaitMilliseconds(unsigned milliseconds) override;

 private:
  void Put(uint8_t c);
  void NewLine();
  void PlaceCursor();

  uint16_t screenSegment_ = 0xB800;
  uint16_t pageOffset_ = 0;
  uint8_t page_ = 0;
  uint8_t columns_ = 80;
  uint8_t rows_ = 25;
  uint8_t row_ = 0;
  uint8_t column_ = 0;
  uint8_t attribute_ = 0x07;
  uint8_t pendingScanCode_ = 0;
  bool scanCodePending_ = false;
};

class DosHeap final : public Heap {
 public:
  void ReturnNullOnFailure() override { HeapReturnNullOnFailure(); }
  void* Allocate(size_t bytes) override { return HeapAllocate(bytes); }
  void* AllocateWorkspace(size_t bytes) override { return HeapAllocateWorkspace(bytes); }
};

class DosSystem final : public System {
 public:
  DosSystem();
  bool StandardOutputIsConsole() override;
  bool WriteStandardOutput(const char* bytes, size_t count) override;
  unsigned ArgumentCount() override { return argumentCount_; }
  void Argument(unsigned index, Text& out) override;
  void ProgramPath(Text& out) override;
  int OpenForReading(const char* name) override;
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override;
  bool SeekFile(int handle, uint32_t offset) override;
  bool FileLength(int handle, uint32_t& length) override;
  bool Close(int handle) override;
  int Create(const char* name) override;
  bool WriteFile(int handle, const char* bytes, unsigned count) override;
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void FailIo(IoError error) override;
  [[noreturn]] void FailDumpNameTooLong() override;

 private:
  static constexpr unsigned kMaxArguments = 64;
  // The command tail as DOS gave it, and where each word starts and ends.
  char tail_[128] = {};
  uint8_t start_[kMaxArguments] = {};
  uint8_t length_[kMaxArguments] = {};
  unsigned argumentCount_ = 0;
};

// Copies words 16-bit words from the physical address source to bytes in
// the data segment with the BIOS's block move (INT 15h AH=87h); false when
// the BIOS refused it, with its status in status.
bool BlockMove(uint32_t source, uint8_t* bytes, unsigned words, uint8_t& status);

// Physical memory: below 1 MB read in place, above it through the block move.
class DosPhysicalMemory {
 public:
  static constexpr unsigned kMaxRead = 64;
  bool Read(uint32_t address, uint8_t* bytes, unsigned count);

 private:
  uint8_t status_ = 0;
};

// Extended configuration space through the window that the ACPI tables
// name, copied down with the block move.
class DosExtendedConfig final : public ExtendedConfig {
 public:
  // The chunk of copied bytes comes from the heap, only when a run opens
  // the window.
  bool Open() override;
  const char* Reason() override;
  bool Covers(uint8_t bus) override;
  bool ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) override;

 private:
  static constexpr unsigned kChunk = 256;
  DosPhysicalMemory memory_;
  EcamWindows windows_;
  // Why Open or a read failed, copied from the far texts, where the caller
  // can read it.
  char reason_[40] = {};
  bool failed_ = false;  // a block move failed: no more reads
  bool chunkValid_ = false;
  uint32_t chunkAddress_ = 0;
  uint8_t* chunk_ = nullptr;
};

// The BIOS area F000:0000-F000:FFFF, read in place through a far pointer.
class DosBiosArea final : public BiosArea {
 public:
  Access Open() override { return Access::Readable; }
  const char* Refusal() override { return ""; }
  void Read(uint32_t offset, uint8_t* bytes, unsigned count) override;
};

// The DOS platform as one piece; main builds it and runs the program.
struct DosMachine {
  DosPorts ports;
  DosConsole console;
  DosHeap heap;
  DosSystem system;
  DosBiosArea bios;
};

}  // namespace ferro::dos

#endif
