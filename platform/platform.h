// The seam between the program and the machine it runs on. The core (text/,
// run/, pci/, vendors/, report/, driver/) sees the machine only through these
// interfaces; each target (Linux on real hardware, the simulated PC, MS-DOS)
// implements them once in its own folder under platform/.
#ifndef FERRO_PLATFORM_PLATFORM_H
#define FERRO_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "text/fixed_text.h"

namespace ferro {

// x86 I/O ports and the interrupt flag.
class PortIo {
 public:
  virtual uint8_t In8(uint16_t port) = 0;
  virtual uint32_t In32(uint16_t port) = 0;
  virtual void Out8(uint16_t port, uint8_t value) = 0;
  virtual void Out32(uint16_t port, uint32_t value) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  // The fixed pause between two port accesses: five no-operation
  // instructions, whatever the processor's speed.
  virtual void Pause() = 0;

 protected:
  ~PortIo() = default;
};

// The PC text console: the screen written directly and the BIOS keyboard.
class Console {
 public:
  // Writes code page 437 bytes to the screen; false on an output error.
  virtual bool Write(const char* bytes, size_t count) = 0;
  virtual void ClearScreen() = 0;
  // Bit 3 of the text attribute for the text written from now on.
  virtual void SetHighIntensity(bool high) = 0;
  // Waits until a key code is available and reads it.
  virtual uint8_t WaitForKey() = 0;
  // True while a key code is available at once.
  virtual bool KeyPressed() = 0;
  // Reads one available key code (call only after KeyPressed()).
  virtual uint8_t ReadKey() = 0;
  // Reads one line from the keyboard with echo, up to Enter, and discards
  // it; false on an input error.
  virtual bool ReadLine() = 0;
  virtual void WaitMilliseconds(unsigned milliseconds) = 0;

 protected:
  ~Console() = default;
};

// Heap with the allocation-failure policy.
class Heap {
 public:
  // From now on a request that cannot be met yields null instead of ending
  // the program.
  virtual void ReturnNullOnFailure() = 0;
  virtual void* Allocate(size_t bytes) = 0;
  // Room for the program's own tables beside the device records (the
  // grown device table of ALL), which a limit on records does not count;
  // zero-filled, never given back; null when the machine has none. On
  // FERRO.EXE the first call opens the conventional memory above the data
  // segment to the heap.
  virtual void* AllocateWorkspace(size_t bytes) = 0;

 protected:
  ~Heap() = default;
};

// Errors of text input and output that no part of the program handles. The
// value is the exit status with which the program then ends.
enum class IoError : uint8_t {
  OutputWrite = 101,   // standard output or the screen refused a write
  KeyboardRead = 102,  // the keyboard line could not be read
  DumpCreate = 103,    // the dump file could not be created
  DumpWrite = 104,     // a write to the dump file failed
  DumpClose = 105,     // the dump file could not be closed
  ListRead = 106,      // a block of the vendor list could not be read
};

// The exit statuses of the ends that are not I/O errors (those end with
// their IoError's value), the same on every build that can end so.
enum ExitStatus : int {
  kExitNormal = 0,           // every end the program's own logic makes: after the report, or early with
                             // its message (no mechanism, no first record, no vendor list, a bad number in it)
  kExitCpuTooOld = 1,        // FERRO.EXE: not an 80386 or later (startup.S)
  kExitSetupFailed = 2,      // what the run needs is missing: port access (ferrolist); a sound
                             // option, machine file or output file (ferrolist-sim)
  kExitKeysExhausted = 99,   // ferrolist-sim: a keyboard wait found the --keys script used up
  kExitHeapExhausted = 203,  // the heap ran out before the null-on-failure policy was installed
  kExitInternalFault = 204,  // FERRO.EXE: a fault of the program itself
  kExitCtrlBreak = 255,      // Ctrl-Break
};

// The operating system: standard output, arguments, files, process end.
class System {
 public:
  // True when standard output is the console.
  virtual bool StandardOutputIsConsole() = 0;
  // Writes to standard output (DOS handle 1) as the operating system does,
  // so that redirection applies; false on an output error.
  virtual bool WriteStandardOutput(const char* bytes, size_t count) = 0;

  // The program's arguments: the words of its command tail.
  virtual unsigned ArgumentCount() = 0;
  virtual void Argument(unsigned index, Text& out) = 0;  // index from 1
  virtual void ProgramPath(Text& out) = 0;

  // Files. A handle is a small number >= 0; -1 means failure.
  virtual int OpenForReading(const char* name) = 0;
  // Reads up to count bytes; returns the count read (short or 0 at the end),
  // or -1 on a read error.
  virtual int ReadBlock(int handle, uint8_t* buffer, unsigned count) = 0;
  // Moves a file open for reading to offset bytes from its start; false when
  // it cannot. The next read begins there.
  virtual bool SeekFile(int handle, uint32_t offset) = 0;
  // The length in bytes of a file open for reading, false when it cannot be
  // told; the file's position is then undefined until the next SeekFile.
  virtual bool FileLength(int handle, uint32_t& length) = 0;
  // Reads up to count bytes at offset from the file's start, as SeekFile and
  // ReadBlock do (a platform may do both in one call); the count read, or -1
  // on a read error, or when the file cannot be moved there.
  virtual int ReadAt(int handle, uint32_t offset, uint8_t* buffer, unsigned count) {
    return SeekFile(handle, offset) ? ReadBlock(handle, buffer, count) : -1;
  }
  virtual bool Close(int handle) = 0;
  // Creates or replaces a file for writing.
  virtual int Create(const char* name) = 0;
  virtual bool WriteFile(int handle, const char* bytes, unsigned count) = 0;

  // Ends the program with the given exit status.
  [[noreturn]] virtual void Exit(int status) = 0;
  // Ends the program after an unhandled I/O error, with a one-line report
  // outside the program's output and the error's exit status.
  [[noreturn]] virtual void FailIo(IoError error) = 0;
  // Ends the program as a dump file that cannot be created ends it
  // (IoError::DumpCreate), for a name longer than the 15 characters the
  // program keeps of it: the report names the limit.
  [[noreturn]] virtual void FailDumpNameTooLong() = 0;

 protected:
  ~System() = default;
};

// Extended configuration space: offsets 100h-FFFh of a PCI Express function,
// which the configuration ports never reach, read through the chipset's
// memory-mapped configuration window (or what stands for it on a build: the
// kernel's files on Linux). The keyword EXT reads it.
class ExtendedConfig {
 public:
  static constexpr uint16_t kFirstOffset = 0x100;
  static constexpr uint16_t kLastDword = 0xFFC;

  // Finds the window; called once, before any other call. False when the
  // machine has none or it cannot be reached: Reason() then says why.
  virtual bool Open() = 0;
  // One line of text without a line end: why Open, or the last ReadDword,
  // failed.
  virtual const char* Reason() = 0;
  // True when the window covers the function's bus (an absent function, or
  // one without extended space, then reads all ones).
  virtual bool Covers(uint8_t bus) = 0;
  // The dword at offset (100h-FFCh, a multiple of 4) of bus, device 0-31,
  // function 0-7. False when the read itself failed: Reason() says why, and
  // no later read is to be tried.
  virtual bool ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) = 0;

 protected:
  ~ExtendedConfig() = default;
};

// The BIOS area of the PC's memory, F0000h-FFFFFh (64 KB), read only. The
// keyword IRQ searches it for the BIOS's PCI interrupt routing table.
class BiosArea {
 public:
  static constexpr uint32_t kBase = 0xF0000;
  static constexpr uint32_t kSize = 0x10000;

  enum class Access : uint8_t {
    Readable,  // Read gives the area's bytes
    Absent,    // this PC has no BIOS area to read
    Refused,   // the area is there but cannot be read; Refusal() says why
  };
  // Makes the area ready for reading; called once, before any Read.
  virtual Access Open() = 0;
  // Why the area cannot be read: one line of text, without a line end.
  virtual const char* Refusal() = 0;
  // Copies count bytes from F0000h + offset; offset + count <= kSize.
  virtual void Read(uint32_t offset, uint8_t* bytes, unsigned count) = 0;

 protected:
  ~BiosArea() = default;
};

// What the system lets this user read of a function's configuration
// space, where that is less than the chipset gives: the Linux kernel gives a
// user other than root the first 64 bytes and reads the rest as 00h.
class ConfigReach {
 public:
  // The number of bytes of the function's first 256 that this user is
  // given (256 where all, also for a function that is not there).
  virtual unsigned ReadableBytes(uint8_t bus, uint8_t device, uint8_t function) = 0;

 protected:
  ~ConfigReach() = default;
};

struct Platform {
  PortIo& ports;
  Console& console;
  Heap& heap;
  System& system;
  // Extended configuration space; null on a platform that has no service for
  // it (a test double), which counts as a machine without the window.
  ExtendedConfig* extended = nullptr;
  // The BIOS area; null on a platform that has none (a test double).
  BiosArea* bios = nullptr;
  // Null where the system gives every byte the chipset gives.
  ConfigReach* reach = nullptr;
};

}  // namespace ferro

#endif
