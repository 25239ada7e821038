// The dump file on DOS: the temporary name beside the target, the switch
// (delete, then rename) when it is complete, and the removal of an
// unfinished one.
#include "platform/dos/dos_dump_file.h"

#include "platform/dos/dos_calls.h"

namespace ferro::dos {

namespace {

// A dump file replacing another is written under a temporary name in the
// target's directory, and moved over the target (delete, then rename) only
// when every write and the close succeeded; until then the older file is
// untouched, and an end before it removes the temporary file.
constexpr char kTemporaryName[] = "FERRODMP.$$$";
constexpr unsigned kPathLength = 80;
int g_dumpHandle = -1;
char g_dumpTarget[kPathLength];
char g_dumpTemporary[kPathLength];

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

}  // namespace

void DropUnfinishedDump() {
  if (g_dumpHandle < 0) return;
  CloseHandle(g_dumpHandle);
  g_dumpHandle = -1;
  DeleteFile(g_dumpTemporary);
}

const char* DumpTarget() { return g_dumpTarget; }

int CreateDump(const char* name) {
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

bool CloseFile(int handle) {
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

}  // namespace ferro::dos
