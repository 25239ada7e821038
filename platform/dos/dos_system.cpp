// The system on DOS: standard output, the command tail's words, the
// program's path, files and the process end.
#include "platform/command_words.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_dump_file.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {

constexpr uint16_t kPspHandle1 = 0x19;  // handle table entry of handle 1
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspTail = 0x80;
constexpr uint8_t kConsoleFileEntry = 1;
constexpr unsigned kEnvironmentLimit = 0x8000;

}  // namespace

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

int DosSystem::OpenForReading(const char* name) { return OpenFile(name); }

int DosSystem::ReadBlock(int handle, uint8_t* buffer, unsigned count) { return ReadHandle(handle, buffer, count); }
bool DosSystem::SeekFile(int handle, uint32_t offset) {
  uint32_t position = 0;
  return SeekHandle(handle, offset, 0, position);
}
bool DosSystem::FileLength(int handle, uint32_t& length) { return SeekHandle(handle, 0, 2, length); }

bool DosSystem::Close(int handle) { return CloseFile(handle); }

int DosSystem::Create(const char* name) {
  CheckBreak();
  return CreateDump(name);
}

bool DosSystem::WriteFile(int handle, const char* bytes, unsigned count) {
  CheckBreak();
  return WriteHandle(static_cast<uint16_t>(handle), bytes, count);
}

void DosSystem::Exit(int status) { ferro_dos_exit(status); }

}  // namespace ferro::dos
