// The DOS calls (INT 21h) the platform makes on handles and files.
#ifndef FERRO_PLATFORM_DOS_DOS_CALLS_H
#define FERRO_PLATFORM_DOS_DOS_CALLS_H

#include <stddef.h>
#include <stdint.h>

namespace ferro::dos {

constexpr uint16_t kHandleStandardOutput = 1;
constexpr uint16_t kHandleStandardError = 2;
constexpr uint16_t kDosFileNotFound = 2;  // a DOS error code

// The offset of a data-segment address, as DOS takes it in DS:DX.
inline uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Writes through a DOS handle; false unless every byte was written.
bool WriteHandle(uint16_t handle, const char* bytes, size_t count);
// Reads up to count bytes (at most one DOS call's worth); the count read,
// or -1 on an error.
int ReadHandle(int handle, uint8_t* buffer, unsigned count);
// Opens for reading; the handle, or -1.
int OpenFile(const char* name);
// Creates or truncates, with normal attributes; the handle, or -1.
int CreateFile(const char* name);
bool CloseHandle(int handle);
// Moves the handle's position (INT 21h AH=42h) to offset from the file's
// start (method 0) or end (method 2); false on an error, else position is
// the new position.
bool SeekHandle(int handle, uint32_t offset, uint8_t method, uint32_t& position);
// 0 when deleted, else the DOS error code.
uint16_t DeleteFile(const char* name);
bool RenameFile(const char* from, const char* to);

}  // namespace ferro::dos

#endif
