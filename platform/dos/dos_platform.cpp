#include "platform/dos/dos_platform.h"

#include "pci/device_table.h"
#include "platform/command_words.h"
#include "platform/dos/bios_wait.h"
#include "platform/dos/interrupt.h"
#include "platform/io_error_report.h"
#include "platform/x86_ports.h"

extern "C" {
// The heap lies between the end of BSS and the stack (ferro.ld).
extern char __heap_start[];
extern char __heap_end[];
}

// The sizes the linker script checks the heap against (ferro.ld).
extern "C" __attribute__((used)) void ferro_dos_layout_symbols() {
  asm(".globl __record_size\n\t.set __record_size, %c0\n\t"
      ".globl __record_slots\n\t.set __record_slots, %c1"
      :
      : "i"(sizeof(ferro::DeviceRecord)), "i"(ferro::kTableSlots));
}

namespace ferro::dos {

namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kBiosTickCount = 0x006C;
constexpr uint16_t kBiosPageOffset = 0x004E;
constexpr uint16_t kBiosLastRow = 0x0084;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kHighIntensityBit = 0x08;
constexpr unsigned kLineInputLength = 127;
constexpr uint16_t kHandleStandardOutput = 1;
constexpr uint16_t kHandleStandardError = 2;
constexpr uint16_t kPspHandle1 = 0x19;  // handle table entry of handle 1
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspTail = 0x80;
constexpr uint8_t kConsoleFileEntry = 1;
constexpr unsigned kEnvironmentLimit = 0x8000;
constexpr unsigned kDosChunk = 0xFFF0;

// 40:96h bit 4: a 101/102-key keyboard, read through the BIOS's enhanced
// functions (AH=10h/11h), which pass on F11, F12 and the grey keys; the
// standard ones (AH=00h/01h) drop F11 and F12.
constexpr uint16_t kBiosKeyboardFlags = 0x0096;
constexpr uint8_t kEnhancedKeyboard = 0x10;
bool g_enhancedKeyboard = false;

// INT 16h function AH=`function` (00h read, 01h test), in its enhanced
// form where the keyboard has it.
void Keyboard(InterruptRegisters& r, uint8_t function) {
  r.eax = static_cast<uint32_t>(g_enhancedKeyboard ? function | 0x10 : function) << 8;
  ferro_int_16(&r);
}

char* g_heapNext = __heap_start;
bool g_heapNullOnFailure = false;

// A dump file replacing another is written under a temporary name in the
// target's directory, and moved over the target (delete, then rename) only
// when every write and the close succeeded; until then the older file is
// untouched, and an end before it removes the temporary file.
constexpr char kTemporaryName[] = "FERRODMP.$$$";
constexpr unsigned kPathLength = 80;
constexpr uint16_t kDosFileNotFound = 2;
int g_dumpHandle = -1;
char g_dumpTarget[kPathLength];
char g_dumpTemporary[kPathLength];

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Writes through a DOS handle; false unless every byte was written.
bool WriteHandle(uint16_t handle, const char* bytes, size_t count) {
  while (count > 0) {
    const uint16_t part = static_cast<uint16_t>(count < kDosChunk ? count : kDosChunk);
    InterruptRegisters r;
    r.eax = 0x4000;
    r.ebx = handle;
    r.ecx = part;
    r.edx = Offset(bytes);
    ferro_int_21(&r);
    if (r.carry() || r.ax() != part) return false;
    bytes += part;
    count -= part;
  }
  return true;
}

// Writes a part of a report to DOS handle 2 (a direct call: the stack check
// of the build follows no calls through pointers).
struct ReportPart {
  void operator()(const char* bytes, size_t count) const { WriteHandle(kHandleStandardError, bytes, count); }
};

void WriteReport(const char* text) { WriteZeroEnded(ReportPart{}, text); }

// INT 21h AH=41h; 0 when deleted, else the DOS error code.
uint16_t DeleteFile(const char* name) {
  InterruptRegisters r;
  r.eax = 0x4100;
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? r.ax() : 0;
}

// INT 21h AH=56h: DS:DX the old name, ES:DI the new (ES is the data
// segment, as DS).
bool RenameFile(const char* from, const char* to) {
  InterruptRegisters r;
  r.eax = 0x5600;
  r.edx = Offset(from);
  r.edi = Offset(to);
  ferro_int_21(&r);
  return !r.carry();
}

int CreateFile(const char* name) {
  InterruptRegisters r;
  r.eax = 0x3C00;  // create or truncate, normal attributes
  r.ecx = 0;
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

bool CloseHandle(int handle) {
  InterruptRegisters r;
  r.eax = 0x3E00;
  r.ebx = static_cast<uint16_t>(handle);
  ferro_int_21(&r);
  return !r.carry();
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the name's last part is a DOS character device (with or without
// an extension, as DOS takes it): such a dump is written straight to it.
bool NamesDevice(const char* name) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "LPT1", "LPT2",
                                         "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  for (const char* device : kDevices) {
    unsigned i = 0;
    while (device[i] != '\0' && Upper(base[i]) == device[i]) ++i;
    if (device[i] == '\0' && (base[i] == '\0' || base[i] == '.')) return true;
  }
  return false;
}

// Ends an unfinished dump: its temporary file is closed and removed.
void DropUnfinishedDump() {
  if (g_dumpHandle < 0) return;
  CloseHandle(g_dumpHandle);
  g_dumpHandle = -1;
  DeleteFile(g_dumpTemporary);
}

uint32_t TickCount() {
  return static_cast<uint32_t>(PeekWord(kBiosData, kBiosTickCount)) |
         (static_cast<uint32_t>(PeekWord(kBiosData, kBiosTickCount + 2)) << 16);
}

}  // namespace

void FailWithReport(const char* text, int status) {
  WriteReport("FERRO: ");
  WriteReport(text);
  WriteReport("\r\n");
  ferro_dos_exit(status);
}

void Abort(const char* text) { FailWithReport(text, kExitInternalFault); }

void CheckBreak() {
  if (ferro_break_pressed == 0) return;
  DropUnfinishedDump();
  // The BIOS left a zero key code for the break; drop it and whatever was
  // typed ahead, so that the command interpreter does not read them.
  for (;;) {
    InterruptRegisters r;
    Keyboard(r, 0x01);
    if (r.zero()) break;
    Keyboard(r, 0x00);
  }
  ferro_dos_exit(kExitCtrlBreak);
}

void* HeapAllocate(size_t bytes) {
  bytes = (bytes + 1) & ~static_cast<size_t>(1);
  if (bytes > HeapFree()) {
    if (g_heapNullOnFailure) return nullptr;
    FailWithReport("heap exhausted", kExitHeapExhausted);
  }
  char* memory = g_heapNext;
  g_heapNext += bytes;
  for (size_t i = 0; i < bytes; ++i) memory[i] = 0;
  return memory;
}

void HeapReturnNullOnFailure() { g_heapNullOnFailure = true; }

size_t HeapFree() { return static_cast<size_t>(__heap_end - g_heapNext); }

// ---- DosPorts ----

uint8_t DosPorts::In8(uint16_t port) { return x86::In8(port); }

uint32_t DosPorts::In32(uint16_t port) { return x86::In32(port); }

void DosPorts::Out8(uint16_t port, uint8_t value) { x86::Out8(port, value); }

void DosPorts::Out32(uint16_t port, uint32_t value) { x86::Out32(port, value); }

void DosPorts::DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void DosPorts::EnableInterrupts() { asm volatile("sti" : : : "memory"); }

void DosPorts::Pause() { x86::Pause(); }

// ---- DosConsole ----

DosConsole::DosConsole() {
  g_enhancedKeyboard = (PeekByte(kBiosData, kBiosKeyboardFlags) & kEnhancedKeyboard) != 0;
  InterruptRegisters r;
  r.eax = 0x0F00;  // video mode, columns, page
  ferro_int_10(&r);
  screenSegment_ = r.al() == kMonochromeMode ? 0xB000 : 0xB800;
  columns_ = r.ah() != 0 ? r.ah() : 80;
  page_ = static_cast<uint8_t>(r.ebx >> 8);
  pageOffset_ = PeekWord(kBiosData, kBiosPageOffset);
  const uint8_t lastRow = PeekByte(kBiosData, kBiosLastRow);
  rows_ = lastRow != 0 ? static_cast<uint8_t>(lastRow + 1) : 25;

  r = InterruptRegisters{};
  r.eax = 0x0300;
  r.ebx = static_cast<uint32_t>(page_) << 8;
  ferro_int_10(&r);
  row_ = static_cast<uint8_t>(r.dx() >> 8);
  column_ = static_cast<uint8_t>(r.dx());
  if (row_ >= rows_) row_ = static_cast<uint8_t>(rows_ - 1);
  if (column_ >= columns_) column_ = static_cast<uint8_t>(columns_ - 1);
  // Text takes the colours that stand at the cursor.
  const uint8_t here =
      PeekByte(screenSegment_, static_cast<uint16_t>(pageOffset_ + (row_ * columns_ + column_) * 2 + 1));
  attribute_ = here != 0 ? here : 0x07;
}

void DosConsole::PlaceCursor() {
  InterruptRegisters r;
  r.eax = 0x0200;
  r.ebx = static_cast<uint32_t>(page_) << 8;
  r.edx = static_cast<uint32_t>(row_) << 8 | column_;
  ferro_int_10(&r);
}

void DosConsole::NewLine() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  InterruptRegisters r;
  r.eax = 0x0601;  // scroll the whole screen up one line
  r.ebx = static_cast<uint32_t>(attribute_) << 8;
  r.ecx = 0;
  r.edx = static_cast<uint32_t>(rows_ - 1) << 8 | static_cast<uint8_t>(columns_ - 1);
  ferro_int_10(&r);
}

void DosConsole::Put(uint8_t c) {
  switch (c) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      NewLine();
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\a': {
      InterruptRegisters r;
      r.eax = 0x0E07;  // the BIOS beeps and leaves the cursor
      r.ebx = static_cast<uint32_t>(page_) << 8;
      ferro_int_10(&r);
      return;
    }
    default:
      break;
  }
  const uint16_t cell = static_cast<uint16_t>(pageOffset_ + (row_ * columns_ + column_) * 2);
  PokeWord(screenSegment_, cell, static_cast<uint16_t>(c | attribute_ << 8));
  if (++column_ >= columns_) {
    column_ = 0;
    NewLine();
  }
}

bool DosConsole::Write(const char* bytes, size_t count) {
  CheckBreak();
  for (size_t i = 0; i < count; ++i) Put(static_cast<uint8_t>(bytes[i]));
  PlaceCursor();
  CheckBreak();
  return true;
}

void DosConsole::ClearScreen() {
  CheckBreak();
  InterruptRegisters r;
  r.eax = 0x0600;  // scroll by 0 lines: blank the window
  r.ebx = static_cast<uint32_t>(attribute_) << 8;
  r.ecx = 0;
  r.edx = static_cast<uint32_t>(rows_ - 1) << 8 | static_cast<uint8_t>(columns_ - 1);
  ferro_int_10(&r);
  row_ = 0;
  column_ = 0;
  PlaceCursor();
}

void DosConsole::SetHighIntensity(bool high) {
  attribute_ = high ? static_cast<uint8_t>(attribute_ | kHighIntensityBit)
                    : static_cast<uint8_t>(attribute_ & ~kHighIntensityBit);
}

bool DosConsole::KeyPressed() {
  CheckBreak();
  if (scanCodePending_) return true;
  InterruptRegisters r;
  Keyboard(r, 0x01);
  return !r.zero();
}

uint8_t DosConsole::ReadKey() {
  CheckBreak();
  if (scanCodePending_) {
    scanCodePending_ = false;
    return pendingScanCode_;
  }
  InterruptRegisters r;
  Keyboard(r, 0x00);
  CheckBreak();
  // An extended key gives two codes: 0, then its scan code. The enhanced
  // functions give the grey keys as E0h and the scan code; E0h with scan
  // code 0 is the character E0h typed with Alt and the keypad.
  if (r.al() == 0 || (g_enhancedKeyboard && r.al() == 0xE0 && r.ah() != 0)) {
    pendingScanCode_ = r.ah();
    scanCodePending_ = true;
    return 0;
  }
  return r.al();
}

uint8_t DosConsole::WaitForKey() { return DosConsole::ReadKey(); }

bool DosConsole::ReadLine() {
  unsigned length = 0;
  for (;;) {
    const uint8_t key = DosConsole::ReadKey();
    if (key == 0) {
      DosConsole::ReadKey();  // the scan code of an extended key: no character
    } else if (key == '\r') {
      return DosConsole::Write("\r\n", 2);
    } else if (key == '\b') {
      if (length > 0) {
        --length;
        DosConsole::Write("\b \b", 3);
      }
    } else if (key >= 0x20 && length < kLineInputLength) {
      ++length;
      const char c = static_cast<char>(key);
      DosConsole::Write(&c, 1);
    }
  }
}

namespace {

// The BIOS side of the wait (bios_wait.h).
struct BiosClock {
  uint32_t Ticks() { return TickCount(); }
  bool BiosWait(uint32_t microseconds) {
    InterruptRegisters r;
    r.eax = 0x8600;
    r.ecx = microseconds >> 16;
    r.edx = microseconds & 0xFFFF;
    ferro_int_15(&r);
    return !r.carry();
  }
  void Poll() { CheckBreak(); }
};

BiosWait g_biosWait = BiosWait::Untried;

}  // namespace

void DosConsole::WaitMilliseconds(unsigned milliseconds) {
  CheckBreak();
  BiosClock clock;
  dos::WaitMilliseconds(clock, g_biosWait, milliseconds);
  CheckBreak();
}

// ---- DosSystem ----

DosSystem::DosSystem() {
  const uint16_t psp = ferro_psp_segment;
  unsigned length = PeekByte(psp, kPspTail);
  if (length > sizeof tail_ - 1) length = sizeof tail_ - 1;
  for (unsigned i = 0; i < length; ++i)
    tail_[i] = static_cast<char>(PeekByte(psp, static_cast<uint16_t>(kPspTail + 1 + i)));
  size_t start = 0;
  size_t end = 0;
  while (argumentCount_ < kMaxArguments && NextCommandWord(tail_, length, start, end)) {
    start_[argumentCount_] = static_cast<uint8_t>(start);
    length_[argumentCount_] = static_cast<uint8_t>(end - start);
    ++argumentCount_;
  }
}

bool DosSystem::StandardOutputIsConsole() { return PeekByte(ferro_psp_segment, kPspHandle1) == kConsoleFileEntry; }

bool DosSystem::WriteStandardOutput(const char* bytes, size_t count) {
  CheckBreak();
  const bool written = WriteHandle(kHandleStandardOutput, bytes, count);
  CheckBreak();
  return written;
}

void DosSystem::Argument(unsigned index, Text& out) {
  out.Clear();
  if (index < 1 || index > argumentCount_) return;
  out.Assign(tail_ + start_[index - 1], length_[index - 1]);
}

// DOS 3 and later put the program's full path after the environment
// strings: the empty string that ends them, a word count (1), the path.
void DosSystem::ProgramPath(Text& out) {
  out.Clear();
  const uint16_t environment = PeekWord(ferro_psp_segment, kPspEnvironment);
  if (environment == 0) return;
  unsigned i = 0;
  while (i < kEnvironmentLimit && PeekByte(environment, static_cast<uint16_t>(i)) != 0) {
    while (i < kEnvironmentLimit && PeekByte(environment, static_cast<uint16_t>(i)) != 0) ++i;
    ++i;
  }
  if (i >= kEnvironmentLimit) return;
  ++i;
  if (PeekWord(environment, static_cast<uint16_t>(i)) == 0) return;
  i += 2;
  for (; i < kEnvironmentLimit; ++i) {
    const uint8_t c = PeekByte(environment, static_cast<uint16_t>(i));
    if (c == 0) return;
    // A path longer than a text holds cannot be opened by its text.
    if (!out.Append(static_cast<char>(c))) break;
  }
  out.Clear();
}

int DosSystem::OpenForReading(const char* name) {
  InterruptRegisters r;
  r.eax = 0x3D00;  // open, read only
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

int DosSystem::ReadBlock(int handle, uint8_t* buffer, unsigned count) {
  InterruptRegisters r;
  r.eax = 0x3F00;
  r.ebx = static_cast<uint16_t>(handle);
  r.ecx = count < kDosChunk ? count : kDosChunk;
  r.edx = Offset(buffer);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

bool DosSystem::Close(int handle) {
  const bool closed = CloseHandle(handle);
  if (handle != g_dumpHandle) return closed;
  g_dumpHandle = -1;
  // The switch: the older file goes (if there is one), the new one takes
  // its name.
  bool moved = closed;
  if (moved) {
    const uint16_t deleted = DeleteFile(g_dumpTarget);
    moved = (deleted == 0 || deleted == kDosFileNotFound) && RenameFile(g_dumpTemporary, g_dumpTarget);
  }
  if (!moved) DeleteFile(g_dumpTemporary);
  return moved;
}

int DosSystem::Create(const char* name) {
  CheckBreak();
  // The target's name, kept for the switch and for the report.
  unsigned length = 0;
  unsigned directory = 0;
  for (; name[length] != '\0' && length + 1 < kPathLength; ++length) {
    g_dumpTarget[length] = name[length];
    if (name[length] == '\\' || name[length] == '/' || name[length] == ':') directory = length + 1;
  }
  g_dumpTarget[length] = '\0';
  if (NamesDevice(name) || name[length] != '\0' || directory + sizeof kTemporaryName > kPathLength) {
    return CreateFile(name);
  }
  // The temporary file's name: the target's drive and directory, then
  // kTemporaryName.
  for (unsigned i = 0; i < directory; ++i) g_dumpTemporary[i] = name[i];
  for (unsigned i = 0; i < sizeof kTemporaryName; ++i) g_dumpTemporary[directory + i] = kTemporaryName[i];
  const int handle = CreateFile(g_dumpTemporary);
  if (handle >= 0) g_dumpHandle = handle;
  return handle;
}

bool DosSystem::WriteFile(int handle, const char* bytes, unsigned count) {
  CheckBreak();
  return WriteHandle(static_cast<uint16_t>(handle), bytes, count);
}

void DosSystem::Exit(int status) { ferro_dos_exit(status); }

void DosSystem::FailIo(IoError error) {
  DropUnfinishedDump();
  WriteIoErrorReport(ReportPart{}, "FERRO", error, g_dumpTarget);
  WriteReport("\r\n");
  ferro_dos_exit(static_cast<int>(error));
}

}  // namespace ferro::dos
