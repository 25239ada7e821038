// The test loader: runs one MS-DOS program from the test disk on a PC whose
// BIOS is the machine's own, with just the DOS services that program needs.
//
// The disk (make_disk.py): the boot sector, this loader, then a directory
// sector that names the program, its command tail, its path, the handle
// table entry of handle 1, the Enter keys to type ahead and the files of
// the root directory, then the files themselves.
//
// Where things go on the host (dos_qemu_check.py reads them back):
//   - the program's standard output (handle 1) and INT 21h AH=09h: the
//     debug console, port E9h, and the second serial port, byte for byte;
//   - everything else: the loader's log on the first serial port, one line
//     per event, each starting with "LOADER-": the configuration address
//     register as the BIOS left it, standard error (hex), the created
//     files (create, data in hex, close, delete, rename), the text screen
//     when the disk asks for it, the BIOS area F0000h-FFFFFh when the disk
//     asks for it, all 256 bytes of every PCI function as the
//     loader reads them before the program runs and again at its exit, the
//     Ctrl-Break vector (INT 1Bh) when the program left it other than it
//     found it, the exit status, or the reason the run stopped;
//   - the end: isa-debug-exit at port F4h with the exit status, or FEh
//     when the loader stopped the run, once both serial ports have sent
//     their last byte; the reason for a stop also goes to the debug
//     console, on a line of its own.
// Every DOS service that the loader does not serve stops the run with a
// message that names it: nothing is answered by a guess.

#include <stddef.h>
#include <stdint.h>

#include "pci/pci_registers.h"

namespace {

constexpr uint16_t kLoaderSegment = 0x1000;
constexpr uint16_t kEnvironmentSegment = 0x0800;  // 0:8000, above the boot sector
constexpr uint16_t kPspSegment = 0x2000;          // the program right above the loader
constexpr uint16_t kDebugConsole = 0xE9;
constexpr uint16_t kSerialData = 0x3F8;
// The second serial port carries the program's standard output too, as
// raw bytes, for emulators whose debug console shares a terminal.
constexpr uint16_t kOutputSerial = 0x2F8;
// UART registers, from a port's base.
constexpr uint16_t kSerialInterruptEnable = 1;
constexpr uint16_t kSerialFifoControl = 2;
constexpr uint16_t kSerialLineControl = 3;
constexpr uint16_t kSerialModemControl = 4;
constexpr uint16_t kSerialLineStatus = 5;
// Line status: the holding register can take a byte; the transmitter has
// sent everything, the shift register included.
constexpr uint8_t kTransmitHoldingEmpty = 0x20;
constexpr uint8_t kTransmitterEmpty = 0x40;
// 115200 baud: the divisor of the UART's 1.8432 MHz clock.
constexpr uint16_t kBaudDivisor = 1;
using ferro::kConfigAddressPort;
using ferro::kConfigAddressTopPort;
using ferro::kConfigDataPort;
using ferro::kConfigEnable;
constexpr uint16_t kDebugExit = 0xF4;
constexpr uint8_t kStoppedStatus = 0xFE;
constexpr unsigned kSector = 512;
constexpr unsigned kMaxFiles = 8;
constexpr unsigned kHandles = 20;
constexpr unsigned kFirstFileHandle = 5;
constexpr unsigned kMaxName = 128;
constexpr unsigned kLogLineBytes = 32;
// Directory flags: log the text screen at the program's exit; make every
// write to handle 1 fail with a write fault, or write nothing (a full disk).
constexpr uint8_t kDumpScreen = 0x01;
// ... and log the BIOS area F0000h-FFFFFh at the exit.
constexpr uint8_t kDumpBios = 0x08;
constexpr uint8_t kStdoutWriteFault = 0x02;
constexpr uint8_t kStdoutFull = 0x04;

// DOS error codes in AX with the carry set.
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kWriteFault = 0x1D;

// The directory sector, as make_disk.py writes it.
struct DiskFile {
  char name[16];  // upper case, NUL-padded
  uint32_t lba;
  uint32_t size;
};
struct DiskDirectory {
  char magic[8];  // "FERRODSK"
  uint8_t handle1Entry;
  uint8_t enterKeys;
  uint8_t fileCount;
  uint8_t flags;     // kDumpScreen, kStdoutWriteFault, kStdoutFull, kDumpBios
  char program[16];  // the file to run
  char path[68];     // the program's path for its environment
  uint8_t tailLength;
  char tail[127];
  DiskFile files[kMaxFiles];
};
static_assert(sizeof(DiskDirectory) <= kSector, "the directory is one sector");

struct OpenFile {
  enum Kind : uint8_t { Free, Reading, Created } kind;
  uint8_t file;       // Reading: index in the directory
  uint32_t position;  // Reading: the read position; Created: bytes written
};

}  // namespace

// The caller's registers at INT 21h (loader_start.S relies on this layout).
struct CallerRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  uint16_t ds, es, ip, cs, flags;
};
static_assert(offsetof(CallerRegisters, ds) == 28 && offsetof(CallerRegisters, flags) == 36,
              "loader_start.S relies on this layout");

extern "C" {
CallerRegisters loader_registers;
void loader_int21_entry();
void loader_int16_entry();
// The Enter keys still to go into the BIOS keyboard buffer, and the BIOS's
// own INT 16h (offset, segment), which loader_int16_entry passes the call on to.
uint16_t loader_keys_left;
uint16_t loader_old_int16[2];
void loader_int20_entry();
void loader_int25_entry();
void loader_int26_entry();
void loader_int27_entry();
void loader_int2F_entry();
[[noreturn]] void loader_run_program(uint32_t psp, uint32_t cs, uint32_t ip, uint32_t ss, uint32_t sp);
}

namespace {

uint8_t g_drive;
// The segment past the program's memory block (PSP offset 2).
uint16_t g_memoryTop;
uint32_t g_directoryLba;
DiskDirectory g_directory;
OpenFile g_handles[kHandles];
// The names of the files the program created (and did not delete), so that
// a delete or a rename is answered as DOS would answer it.
constexpr unsigned kMaxCreated = 4;
constexpr unsigned kCreatedName = 16;
char g_created[kMaxCreated][kCreatedName];
uint8_t g_sector[kSector];
uint32_t g_sectorLba = 0xFFFFFFFF;

// ---- ports and far memory ----

void Out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

void Out32(uint16_t port, uint32_t value) { asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port)); }

uint8_t In8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

uint32_t In32(uint16_t port) {
  uint32_t value;
  asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return value;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(PeekByte(segment, offset) | PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
               :
               : "r"(segment), "q"(value), "r"(static_cast<uint32_t>(offset))
               : "memory");
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, static_cast<uint8_t>(value));
  PokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// ---- the log on the serial port ----

// Set when the run stops: the log then goes to the debug console too, so
// that the reason also stands right after the program's own output.
bool g_stopping = false;

// A serial port as 8 data bits, no parity, one stop bit, at 115200 baud,
// with FIFOs and without interrupts. The BIOS leaves the line control
// register as it found it (00h: 5 data bits), and a real UART then sends
// only the low 5 bits of each character.
void InitSerial(uint16_t base) {
  Out8(base + kSerialInterruptEnable, 0x00);
  Out8(base + kSerialLineControl, 0x80);  // divisor latch
  Out8(base, static_cast<uint8_t>(kBaudDivisor));
  Out8(base + kSerialInterruptEnable, static_cast<uint8_t>(kBaudDivisor >> 8));
  Out8(base + kSerialLineControl, 0x03);   // 8N1
  Out8(base + kSerialFifoControl, 0x07);   // FIFOs on and cleared
  Out8(base + kSerialModemControl, 0x03);  // DTR, RTS
}

// Waits (bounded) until the port's line status has all of `bits`.
void WaitSerial(uint16_t base, uint8_t bits) {
  for (unsigned wait = 0; wait < 1000000 && (In8(base + kSerialLineStatus) & bits) != bits; ++wait) {
  }
}

void SerialByte(uint16_t base, uint8_t c) {
  WaitSerial(base, kTransmitHoldingEmpty);
  Out8(base, c);
}

// A byte of the program's standard output: the debug console and the
// second serial port.
void ConsoleByte(uint8_t c) {
  Out8(kDebugConsole, c);
  SerialByte(kOutputSerial, c);
}

void LogByte(uint8_t c) {
  SerialByte(kSerialData, c);
  if (g_stopping) ConsoleByte(c);
}

void BeginStop() {
  g_stopping = true;
  ConsoleByte('\r');
  ConsoleByte('\n');
}

void Log(const char* text) {
  while (*text != '\0') LogByte(static_cast<uint8_t>(*text++));
}

void LogHex(uint32_t value, unsigned digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  while (digits-- > 0) LogByte(static_cast<uint8_t>(kDigits[(value >> (digits * 4)) & 0xF]));
}

void LogDecimal(unsigned value) {
  char text[6];
  unsigned at = sizeof text;
  do {
    text[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > 0);
  while (at < sizeof text) LogByte(static_cast<uint8_t>(text[at++]));
}

// The end of every run: the last log bytes leave the UART, then the exit
// port. QEMU ends at that write (isa-debug-exit); on Bochs the test's
// debugger script stops at the label loader_final_write.
[[noreturn]] __attribute__((noinline)) void End(uint8_t status) {
  WaitSerial(kSerialData, kTransmitHoldingEmpty | kTransmitterEmpty);
  WaitSerial(kOutputSerial, kTransmitHoldingEmpty | kTransmitterEmpty);
  asm volatile(".globl loader_final_write\nloader_final_write:\n\toutb %0, %w1" : : "a"(status), "Nd"(kDebugExit));
  for (;;) asm volatile("cli\n\thlt");
}

[[noreturn]] void Stop(const char* reason) {
  BeginStop();
  Log("LOADER-STOP ");
  Log(reason);
  Log("\n");
  End(kStoppedStatus);
}

// Stops with the function and where the program called it from.
[[noreturn]] void StopCall(const char* what) {
  const CallerRegisters& r = loader_registers;
  BeginStop();
  Log("LOADER-STOP INT 21h AH=");
  LogHex(r.eax >> 8, 2);
  Log("h AL=");
  LogHex(r.eax, 2);
  Log("h (");
  Log(what);
  Log(") is not provided by the test loader; called from ");
  LogHex(r.cs, 4);
  Log(":");
  LogHex(static_cast<uint16_t>(r.ip - 2), 4);
  Log("\n");
  End(kStoppedStatus);
}

// ---- the loader's own capture of configuration space ----

// One dword through configuration mechanism 1, as dword accesses only.
uint32_t ReadConfigDword(unsigned bus, unsigned device, unsigned function, unsigned offset) {
  Out32(kConfigAddressPort, kConfigEnable | bus << 16 | device << 11 | function << 8 | (offset & 0xFC));
  return In32(kConfigDataPort);
}

bool Present(uint32_t id) {
  const uint16_t vendor = static_cast<uint16_t>(id);
  const uint16_t device = static_cast<uint16_t>(id >> 16);
  return (vendor != 0x0000 && vendor != 0xFFFF) || (device != 0x0000 && device != 0xFFFF);
}

// Logs all 256 bytes of every function that answers on any bus, device and
// function, "LOADER-PCI-<when> BB:DD.F" and the bytes in hex, then
// "LOADER-PCI-<when>-COUNT" and how many functions. Functions 1-7 are read
// only where function 0 answers. Reads only: the address register gets its
// value back, and interrupts are masked only while one function is read.
void LogConfigSpace(const char* when) {
  static uint32_t space[64];
  unsigned count = 0;
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (unsigned device = 0; device < 32; ++device) {
      for (unsigned function = 0; function < 8; ++function) {
        asm volatile("cli" : : : "memory");
        const uint32_t saved = In32(kConfigAddressPort);
        const uint32_t id = ReadConfigDword(bus, device, function, 0);
        const bool present = Present(id);
        if (present) {
          for (unsigned k = 0; k < 64; ++k) space[k] = ReadConfigDword(bus, device, function, k * 4);
        }
        Out32(kConfigAddressPort, saved);
        asm volatile("sti" : : : "memory");
        if (!present) {
          if (function == 0) break;
          continue;
        }
        ++count;
        Log("LOADER-PCI-");
        Log(when);
        Log(" ");
        LogHex(bus, 2);
        Log(":");
        LogHex(device, 2);
        Log(".");
        LogHex(function, 1);
        Log(" ");
        for (unsigned k = 0; k < 64; ++k) {
          for (unsigned b = 0; b < 4; ++b) LogHex(space[k] >> (8 * b), 2);
        }
        Log("\n");
      }
    }
  }
  Log("LOADER-PCI-");
  Log(when);
  Log("-COUNT ");
  LogDecimal(count);
  Log("\n");
}

// ---- the BIOS ----

struct DiskPacket {
  uint8_t size;
  uint8_t reserved;
  uint16_t count;
  uint16_t offset;
  uint16_t segment;
  uint32_t lbaLow;
  uint32_t lbaHigh;
};

bool ReadSector(uint32_t lba, void* buffer) {
  static DiskPacket packet;
  packet = DiskPacket{16, 0, 1, Offset(buffer), kLoaderSegment, lba, 0};
  uint16_t ax = 0x4200;
  uint8_t failed;
  asm volatile("int $0x13\n\tsetc %1"
               : "+a"(ax), "=qm"(failed)
               : "d"(static_cast<uint16_t>(g_drive)), "S"(Offset(&packet))
               : "memory", "cc", "ebx", "ecx", "edi");
  return failed == 0;
}

// The sector that holds byte `position` of file `file`, read once.
const uint8_t* FileSector(const DiskFile& file, uint32_t position) {
  const uint32_t lba = file.lba + position / kSector;
  if (lba != g_sectorLba) {
    g_sectorLba = 0xFFFFFFFF;
    if (!ReadSector(lba, g_sector)) Stop("a disk read through INT 13h failed");
    g_sectorLba = lba;
  }
  return g_sector;
}

// Types Enter ahead into the BIOS keyboard buffer, as many as it holds; the
// rest follow as it empties (loader_int16_entry).
void TypeEnterKeys(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(static_cast<uint16_t>(0x1C0D)) : "memory", "cc");
    if ((ax & 0xFF) != 0) {
      loader_keys_left = static_cast<uint16_t>(count - i);
      return;
    }
  }
}

// ---- files ----

bool SameName(const char* a, const char* b) {
  for (unsigned i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
}

// The caller's ASCIIZ name at DS:DX (or at segment:offset) as a root
// directory name: upper case, without "C:" and a leading backslash. False
// when it names another drive or a subdirectory.
bool CallerName(char (&name)[kMaxName], uint16_t segment, uint16_t offset) {
  unsigned length = 0;
  for (;; ++length) {
    if (length == kMaxName - 1) Stop("a file name without its terminating zero byte");
    uint8_t c = PeekByte(segment, static_cast<uint16_t>(offset + length));
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    name[length] = static_cast<char>(c);
    if (c == 0) break;
  }
  unsigned from = 0;
  if (length >= 2 && name[1] == ':') {
    if (name[0] != 'C') return false;
    from = 2;
  }
  if (name[from] == '\\') ++from;
  for (unsigned i = from; i <= length; ++i) {
    if (name[i] == '\\' || name[i] == ':') return false;
    name[i - from] = name[i];
  }
  return true;
}

bool CallerName(char (&name)[kMaxName]) {
  return CallerName(name, loader_registers.ds, static_cast<uint16_t>(loader_registers.edx));
}

int FindFile(const char* name) {
  for (unsigned i = 0; i < g_directory.fileCount; ++i) {
    if (SameName(g_directory.files[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int FreeHandle() {
  for (unsigned h = kFirstFileHandle; h < kHandles; ++h) {
    if (g_handles[h].kind == OpenFile::Free) return static_cast<int>(h);
  }
  return -1;
}

// Writes the caller's bytes at DS:DX to the log as hex, after `prefix`.
void LogCallerBytes(const char* prefix, unsigned handle, uint16_t count) {
  const CallerRegisters& r = loader_registers;
  for (unsigned done = 0; done < count;) {
    Log(prefix);
    LogDecimal(handle);
    Log(" ");
    for (unsigned i = 0; i < kLogLineBytes && done < count; ++i, ++done) {
      LogHex(PeekByte(r.ds, static_cast<uint16_t>(r.edx + done)), 2);
    }
    Log("\n");
  }
}

// ---- INT 21h ----

void SetAx(uint16_t value) { loader_registers.eax = (loader_registers.eax & 0xFFFF0000) | value; }

void Succeed() { loader_registers.flags &= static_cast<uint16_t>(~1u); }

void Fail(uint16_t error) {
  SetAx(error);
  loader_registers.flags |= 1;
}

uint8_t Al() { return static_cast<uint8_t>(loader_registers.eax); }
uint16_t Bx() { return static_cast<uint16_t>(loader_registers.ebx); }
uint16_t Cx() { return static_cast<uint16_t>(loader_registers.ecx); }
uint16_t Dx() { return static_cast<uint16_t>(loader_registers.edx); }

OpenFile* CallerHandle() {
  const uint16_t h = Bx();
  if (h < kFirstFileHandle || h >= kHandles || g_handles[h].kind == OpenFile::Free) return nullptr;
  return &g_handles[h];
}

void PrintString() {  // AH=09h: text up to '$' to the console
  CallerRegisters& r = loader_registers;
  for (uint16_t i = 0;; ++i) {
    if (i == 0xFFFF) Stop("INT 21h AH=09h: no '$' ends the text");
    const uint8_t c = PeekByte(r.ds, static_cast<uint16_t>(r.edx + i));
    if (c == '$') break;
    ConsoleByte(c);
  }
  r.eax = (r.eax & 0xFFFFFF00) | '$';
}

// AH=4Ah: ES the program's block, BX the paragraphs it asks for. The block
// already reaches the top of memory (PSP offset 2), so it can shrink back
// to any size up to that; more fails with the largest size in BX.
void ResizeBlock() {
  CallerRegisters& r = loader_registers;
  if (r.es != kPspSegment) StopCall("a resize of a block other than the program's");
  const uint16_t largest = static_cast<uint16_t>(g_memoryTop - kPspSegment);
  if (Bx() > largest) {
    r.ebx = (r.ebx & 0xFFFF0000) | largest;
    return Fail(kInsufficientMemory);
  }
  Log("LOADER-RESIZE ");
  LogDecimal(Bx());
  Log("\n");
  Succeed();
}

void SetVector() {  // AH=25h
  const uint16_t at = static_cast<uint16_t>(Al() * 4);
  PokeWord(0, at, Dx());
  PokeWord(0, static_cast<uint16_t>(at + 2), loader_registers.ds);
}

void GetVector() {  // AH=35h: ES:BX
  const uint16_t at = static_cast<uint16_t>(Al() * 4);
  loader_registers.ebx = (loader_registers.ebx & 0xFFFF0000) | PeekWord(0, at);
  loader_registers.es = PeekWord(0, static_cast<uint16_t>(at + 2));
}

int FindCreated(const char* name) {
  for (unsigned i = 0; i < kMaxCreated; ++i) {
    if (g_created[i][0] != '\0' && SameName(g_created[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void KeepCreatedName(char* slot, const char* name) {
  unsigned i = 0;
  for (; name[i] != '\0'; ++i) {
    if (i + 1 == kCreatedName) Stop("a created file's name longer than the loader keeps");
    slot[i] = name[i];
  }
  slot[i] = '\0';
}

void Create() {  // AH=3Ch
  char name[kMaxName];
  if (!CallerName(name)) return Fail(kPathNotFound);
  const int h = FreeHandle();
  if (h < 0) return Fail(kTooManyOpenFiles);
  if (FindCreated(name) < 0) {
    unsigned slot = 0;
    while (slot < kMaxCreated && g_created[slot][0] != '\0') ++slot;
    if (slot == kMaxCreated) Stop("more created files than the loader keeps");
    KeepCreatedName(g_created[slot], name);
  }
  g_handles[h] = OpenFile{OpenFile::Created, 0, 0};
  Log("LOADER-FILE-CREATE ");
  LogDecimal(static_cast<unsigned>(h));
  Log(" ");
  Log(name);
  Log("\n");
  SetAx(static_cast<uint16_t>(h));
  Succeed();
}

void Delete() {  // AH=41h: only files the program created; the disk's are read-only
  char name[kMaxName];
  if (!CallerName(name)) return Fail(kPathNotFound);
  const int created = FindCreated(name);
  if (created < 0) return Fail(FindFile(name) >= 0 ? kAccessDenied : kFileNotFound);
  g_created[created][0] = '\0';
  Log("LOADER-FILE-DELETE ");
  Log(name);
  Log("\n");
  Succeed();
}

void Rename() {  // AH=56h: DS:DX the old name, ES:DI the new one
  char from[kMaxName];
  char to[kMaxName];
  if (!CallerName(from) || !CallerName(to, loader_registers.es, static_cast<uint16_t>(loader_registers.edi))) {
    return Fail(kPathNotFound);
  }
  const int created = FindCreated(from);
  if (created < 0) return Fail(FindFile(from) >= 0 ? kAccessDenied : kFileNotFound);
  if (FindCreated(to) >= 0 || FindFile(to) >= 0) return Fail(kAccessDenied);
  KeepCreatedName(g_created[created], to);
  Log("LOADER-FILE-RENAME ");
  Log(from);
  Log(" ");
  Log(to);
  Log("\n");
  Succeed();
}

void Open() {  // AH=3Dh
  if ((Al() & 0x07) != 0) StopCall("open for writing");
  char name[kMaxName];
  if (!CallerName(name)) return Fail(kPathNotFound);
  const int file = FindFile(name);
  if (file < 0) return Fail(kFileNotFound);
  const int h = FreeHandle();
  if (h < 0) return Fail(kTooManyOpenFiles);
  g_handles[h] = OpenFile{OpenFile::Reading, static_cast<uint8_t>(file), 0};
  SetAx(static_cast<uint16_t>(h));
  Succeed();
}

void Close() {  // AH=3Eh
  if (Bx() < kFirstFileHandle) StopCall("close of a standard handle");
  OpenFile* open = CallerHandle();
  if (open == nullptr) return Fail(kInvalidHandle);
  if (open->kind == OpenFile::Created) {
    Log("LOADER-FILE-CLOSE ");
    LogDecimal(Bx());
    Log("\n");
  }
  open->kind = OpenFile::Free;
  Succeed();
}

void Read() {  // AH=3Fh
  if (Bx() < kFirstFileHandle) StopCall("read from a standard handle");
  OpenFile* open = CallerHandle();
  if (open == nullptr) return Fail(kInvalidHandle);
  if (open->kind != OpenFile::Reading) return Fail(kAccessDenied);
  const DiskFile& file = g_directory.files[open->file];
  uint32_t count = Cx();
  if (open->position >= file.size) count = 0;
  if (count > file.size - open->position) count = file.size - open->position;
  if (Dx() + count > 0x10000) StopCall("a read that runs past the end of its segment");
  const CallerRegisters& r = loader_registers;
  for (uint32_t done = 0; done < count;) {
    const uint8_t* sector = FileSector(file, open->position);
    unsigned at = open->position % kSector;
    for (; at < kSector && done < count; ++at, ++done, ++open->position) {
      PokeByte(r.ds, static_cast<uint16_t>(r.edx + done), sector[at]);
    }
  }
  SetAx(static_cast<uint16_t>(count));
  Succeed();
}

void Write() {  // AH=40h
  const CallerRegisters& r = loader_registers;
  const uint16_t count = Cx();
  if (Bx() == 1 && (g_directory.flags & kStdoutWriteFault) != 0) return Fail(kWriteFault);
  if (Bx() == 1 && (g_directory.flags & kStdoutFull) != 0) {
    SetAx(0);
    return Succeed();
  }
  if (Bx() == 1) {
    for (uint16_t i = 0; i < count; ++i) ConsoleByte(PeekByte(r.ds, static_cast<uint16_t>(r.edx + i)));
  } else if (Bx() == 2) {
    LogCallerBytes("LOADER-STDERR ", 2, count);
  } else if (Bx() < kFirstFileHandle) {
    StopCall("write to standard input, AUX or PRN");
  } else {
    OpenFile* open = CallerHandle();
    if (open == nullptr) return Fail(kInvalidHandle);
    if (open->kind != OpenFile::Created) return Fail(kAccessDenied);
    if (count == 0) StopCall("a write of 0 bytes, which would cut the file");
    LogCallerBytes("LOADER-FILE-DATA ", Bx(), count);
    open->position += count;
  }
  SetAx(count);
  Succeed();
}

void Seek() {  // AH=42h
  if (Bx() < kFirstFileHandle) StopCall("seek on a standard handle");
  OpenFile* open = CallerHandle();
  if (open == nullptr) return Fail(kInvalidHandle);
  const int32_t distance = static_cast<int32_t>(static_cast<uint32_t>(Cx()) << 16 | Dx());
  int32_t base;
  switch (Al()) {
    case 0:
      base = 0;
      break;
    case 1:
      base = static_cast<int32_t>(open->position);
      break;
    case 2:
      if (open->kind != OpenFile::Reading) StopCall("seek from the end of a created file");
      base = static_cast<int32_t>(g_directory.files[open->file].size);
      break;
    default:
      return Fail(kInvalidFunction);
  }
  const int32_t target = base + distance;
  if (target < 0) return Fail(kInvalidFunction);
  if (open->kind == OpenFile::Created && static_cast<uint32_t>(target) != open->position) {
    StopCall("moving the position of a created file");
  }
  open->position = static_cast<uint32_t>(target);
  SetAx(static_cast<uint16_t>(target));
  loader_registers.edx =
      (loader_registers.edx & 0xFFFF0000) | static_cast<uint16_t>(static_cast<uint32_t>(target) >> 16);
  Succeed();
}

// The text screen as the program left it: the cursor, then each row's
// character and attribute bytes in hex.
void LogScreen() {
  const uint8_t mode = PeekByte(0x40, 0x49);
  const uint16_t columns = PeekWord(0x40, 0x4A);
  const unsigned rows = PeekByte(0x40, 0x84) + 1u;
  const uint16_t page = PeekWord(0x40, 0x4E);
  const uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
  const uint8_t active = PeekByte(0x40, 0x62);
  const uint16_t cursor = PeekWord(0x40, static_cast<uint16_t>(0x50 + active * 2));
  Log("LOADER-SCREEN-MODE ");
  LogHex(mode, 2);
  Log(" ");
  LogDecimal(columns);
  Log(" ");
  LogDecimal(rows);
  Log("\nLOADER-SCREEN-CURSOR ");
  LogDecimal(cursor >> 8);
  Log(" ");
  LogDecimal(cursor & 0xFF);
  Log("\n");
  for (unsigned row = 0; row < rows; ++row) {
    Log("LOADER-SCREEN-ROW ");
    LogDecimal(row);
    Log(" ");
    for (unsigned column = 0; column < columns; ++column) {
      const uint16_t cell = static_cast<uint16_t>(page + (row * columns + column) * 2);
      LogHex(PeekByte(segment, cell), 2);
      LogHex(PeekByte(segment, static_cast<uint16_t>(cell + 1)), 2);
    }
    Log("\n");
  }
}

// The Ctrl-Break vector (INT 1Bh) as the BIOS left it, before the program
// ran: a program that takes it over gives it back before its exit.
uint32_t g_breakVector;

uint32_t BreakVector() { return static_cast<uint32_t>(PeekWord(0, 0x1B * 4 + 2)) << 16 | PeekWord(0, 0x1B * 4); }

// The BIOS area as the program found it, "LOADER-BIOS-ROW" and the offset
// from F0000h, then 32 bytes in hex, per line.
void LogBiosArea() {
  for (uint32_t offset = 0; offset < 0x10000; offset += kLogLineBytes) {
    Log("LOADER-BIOS-ROW ");
    LogHex(offset, 4);
    Log(" ");
    for (unsigned i = 0; i < kLogLineBytes; ++i) LogHex(PeekByte(0xF000, static_cast<uint16_t>(offset + i)), 2);
    Log("\n");
  }
}

[[noreturn]] void Exit() {  // AH=4Ch
  if (BreakVector() != g_breakVector) {
    Log("LOADER-VECTOR-CHANGED 1B ");
    LogHex(g_breakVector, 8);
    Log(" ");
    LogHex(BreakVector(), 8);
    Log("\n");
  }
  for (unsigned h = kFirstFileHandle; h < kHandles; ++h) {
    if (g_handles[h].kind == OpenFile::Created) {
      Log("LOADER-FILE-OPEN-AT-EXIT ");
      LogDecimal(h);
      Log("\n");
    }
  }
  if ((g_directory.flags & kDumpScreen) != 0) LogScreen();
  if ((g_directory.flags & kDumpBios) != 0) LogBiosArea();
  LogConfigSpace("AFTER");
  Log("LOADER-EXIT ");
  LogDecimal(Al());
  Log("\n");
  End(Al());
}

// ---- loading ----

// Copies `count` bytes of file `file` from `position` to linear address
// `linear` (below 1 MB).
void CopyToMemory(const DiskFile& file, uint32_t position, uint32_t count, uint32_t linear) {
  for (uint32_t done = 0; done < count;) {
    const uint8_t* sector = FileSector(file, position);
    for (unsigned at = position % kSector; at < kSector && done < count; ++at, ++done, ++position, ++linear) {
      PokeByte(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF), sector[at]);
    }
  }
}

uint16_t FileWord(const DiskFile& file, uint32_t position) {
  uint8_t bytes[2];
  for (unsigned i = 0; i < 2; ++i, ++position) bytes[i] = FileSector(file, position)[position % kSector];
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The environment: one variable, the empty string that ends the
// variables, the count 1 and the program's path, as DOS 3 and later leave
// it.
void BuildEnvironment() {
  static const char kVariables[] = "PATH=C:\\";
  uint16_t at = 0;
  for (const char* c = kVariables; *c != '\0'; ++c) PokeByte(kEnvironmentSegment, at++, static_cast<uint8_t>(*c));
  PokeByte(kEnvironmentSegment, at++, 0);
  PokeByte(kEnvironmentSegment, at++, 0);
  PokeWord(kEnvironmentSegment, at, 1);
  at = static_cast<uint16_t>(at + 2);
  for (unsigned i = 0; i < sizeof g_directory.path && g_directory.path[i] != '\0'; ++i) {
    PokeByte(kEnvironmentSegment, at++, static_cast<uint8_t>(g_directory.path[i]));
  }
  PokeByte(kEnvironmentSegment, at, 0);
}

void BuildPsp(uint16_t memoryTop) {
  for (uint16_t i = 0; i < 0x100; ++i) PokeByte(kPspSegment, i, 0);
  PokeWord(kPspSegment, 0x00, 0x20CD);  // INT 20h
  PokeWord(kPspSegment, 0x02, memoryTop);
  // The handle table: standard input, output and error on the console
  // (system file table entry 1), AUX 0, PRN 2; handle 1 as the disk says.
  static const uint8_t kHandleTable[kHandles] = {1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (unsigned i = 0; i < kHandles; ++i) PokeByte(kPspSegment, static_cast<uint16_t>(0x18 + i), kHandleTable[i]);
  PokeByte(kPspSegment, 0x19, g_directory.handle1Entry);
  PokeWord(kPspSegment, 0x2C, kEnvironmentSegment);
  PokeWord(kPspSegment, 0x32, kHandles);
  PokeWord(kPspSegment, 0x34, 0x18);
  PokeWord(kPspSegment, 0x36, kPspSegment);
  PokeByte(kPspSegment, 0x50, 0xCD);  // INT 21h, RETF
  PokeByte(kPspSegment, 0x51, 0x21);
  PokeByte(kPspSegment, 0x52, 0xCB);
  unsigned length = g_directory.tailLength;
  if (length > 126) Stop("the command tail is longer than 126 characters");
  PokeByte(kPspSegment, 0x80, static_cast<uint8_t>(length));
  for (unsigned i = 0; i < length; ++i) {
    PokeByte(kPspSegment, static_cast<uint16_t>(0x81 + i), static_cast<uint8_t>(g_directory.tail[i]));
  }
  PokeByte(kPspSegment, static_cast<uint16_t>(0x81 + length), 0x0D);
}

void SetVectorTo(uint8_t vector, void (*entry)()) {
  PokeWord(0, static_cast<uint16_t>(vector * 4), Offset(reinterpret_cast<const void*>(entry)));
  PokeWord(0, static_cast<uint16_t>(vector * 4 + 2), kLoaderSegment);
}

[[noreturn]] void RunProgram() {
  const int index = FindFile(g_directory.program);
  if (index < 0) Stop("the program named by the directory is not on the disk");
  const DiskFile& file = g_directory.files[index];
  if (file.size < 0x1C || FileWord(file, 0) != 0x5A4D) Stop("the program is not an MZ executable");
  const uint16_t lastPage = FileWord(file, 2);
  const uint16_t pages = FileWord(file, 4);
  const uint16_t relocations = FileWord(file, 6);
  const uint16_t headerParagraphs = FileWord(file, 8);
  const uint16_t minimumExtra = FileWord(file, 10);
  const uint16_t stackSegment = FileWord(file, 14);
  const uint16_t stackPointer = FileWord(file, 16);
  const uint16_t entryOffset = FileWord(file, 20);
  const uint16_t codeSegment = FileWord(file, 22);
  const uint16_t relocationTable = FileWord(file, 24);
  uint32_t imageEnd = static_cast<uint32_t>(pages) * kSector;
  if (lastPage != 0) imageEnd -= kSector - lastPage;
  const uint32_t headerBytes = static_cast<uint32_t>(headerParagraphs) * 16;
  if (pages == 0 || imageEnd > file.size || imageEnd < headerBytes)
    Stop("the MZ header declares more than the file holds");
  const uint32_t imageBytes = imageEnd - headerBytes;

  // Conventional memory as the BIOS reports it (KB at 0040:0013).
  const uint16_t memoryTop = static_cast<uint16_t>(PeekWord(0x40, 0x13) * 64);
  const uint16_t loadSegment = kPspSegment + 0x10;
  const uint32_t need = (imageBytes + 15) / 16 + minimumExtra;
  if (loadSegment + need > memoryTop) Stop("the program needs more memory than the PC has below the EBDA");

  CopyToMemory(file, headerBytes, imageBytes, static_cast<uint32_t>(loadSegment) * 16);
  for (uint16_t i = 0; i < relocations; ++i) {
    const uint32_t entry = relocationTable + static_cast<uint32_t>(i) * 4;
    const uint16_t offset = FileWord(file, entry);
    const uint16_t segment = static_cast<uint16_t>(FileWord(file, entry + 2) + loadSegment);
    PokeWord(segment, offset, static_cast<uint16_t>(PeekWord(segment, offset) + loadSegment));
  }
  BuildEnvironment();
  g_memoryTop = memoryTop;
  BuildPsp(memoryTop);
  loader_old_int16[0] = PeekWord(0, 0x16 * 4);
  loader_old_int16[1] = PeekWord(0, 0x16 * 4 + 2);
  SetVectorTo(0x16, loader_int16_entry);
  SetVectorTo(0x20, loader_int20_entry);
  SetVectorTo(0x21, loader_int21_entry);
  SetVectorTo(0x25, loader_int25_entry);
  SetVectorTo(0x26, loader_int26_entry);
  SetVectorTo(0x27, loader_int27_entry);
  SetVectorTo(0x2F, loader_int2F_entry);
  TypeEnterKeys(g_directory.enterKeys);
  LogConfigSpace("BEFORE");
  g_breakVector = BreakVector();

  Log("LOADER-RUN ");
  Log(g_directory.path);
  Log(" tail [");
  for (unsigned i = 0; i < g_directory.tailLength; ++i) LogByte(static_cast<uint8_t>(g_directory.tail[i]));
  Log("] handle 1 at file table entry ");
  LogDecimal(g_directory.handle1Entry);
  Log(", ");
  LogDecimal(g_directory.enterKeys);
  Log(" Enter keys typed ahead\n");
  loader_run_program(kPspSegment, static_cast<uint16_t>(loadSegment + codeSegment), entryOffset,
                     static_cast<uint16_t>(loadSegment + stackSegment), stackPointer);
}

}  // namespace

extern "C" [[noreturn]] void loader_main(uint32_t drive, uint32_t loaderSectors) {
  g_drive = static_cast<uint8_t>(drive);
  g_directoryLba = 1 + loaderSectors;
  InitSerial(kSerialData);
  InitSerial(kOutputSerial);
  Log("LOADER-START\n");
  // What the BIOS left in the configuration address register (0CF8h), and
  // what an 8-bit read of its top byte gives: the program's debug report
  // reads that byte. Reads only: the register stays as it is.
  Log("LOADER-CONFIG-ADDRESS ");
  LogHex(In32(kConfigAddressPort), 8);
  Log(" ");
  LogHex(In8(kConfigAddressTopPort), 2);
  Log("\n");
  static uint8_t sector[kSector];
  if (!ReadSector(g_directoryLba, sector)) Stop("reading the disk directory failed");
  const uint8_t* from = sector;
  uint8_t* to = reinterpret_cast<uint8_t*>(&g_directory);
  for (unsigned i = 0; i < sizeof g_directory; ++i) to[i] = from[i];
  static const char kMagic[] = "FERRODSK";
  for (unsigned i = 0; i < 8; ++i) {
    if (g_directory.magic[i] != kMagic[i]) Stop("the disk has no directory after the loader");
  }
  if (g_directory.fileCount > kMaxFiles) Stop("the disk directory names more files than it holds");
  RunProgram();
}

extern "C" void loader_int21() {
  switch (loader_registers.eax >> 8 & 0xFF) {
    case 0x09:
      return PrintString();
    case 0x25:
      return SetVector();
    case 0x35:
      return GetVector();
    case 0x3C:
      return Create();
    case 0x3D:
      return Open();
    case 0x3E:
      return Close();
    case 0x3F:
      return Read();
    case 0x40:
      return Write();
    case 0x41:
      return Delete();
    case 0x42:
      return Seek();
    case 0x56:
      return Rename();
    case 0x4A:
      return ResizeBlock();
    case 0x4C:
      return Exit();
    default:
      StopCall("this function");
  }
}

extern "C" [[noreturn]] void loader_unserved_vector(uint32_t vector) {
  BeginStop();
  Log("LOADER-STOP INT ");
  LogHex(vector, 2);
  Log("h is not provided by the test loader\n");
  End(kStoppedStatus);
}
