// Bytes as the program reads them: little-endian words and dwords, and the
// memory block functions of the C library, which every build has (the DOS
// build's own runtime supplies them with the string instructions), in the
// program's own words.
#ifndef FERRO_TEXT_BYTES_H
#define FERRO_TEXT_BYTES_H

#include <stdint.h>

namespace ferro {

// The little-endian word and dword at bytes, as configuration space and the
// BIOS's tables store them.
inline uint16_t LittleWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t LittleDword(const uint8_t* bytes) {
  return static_cast<uint32_t>(LittleWord(bytes)) | static_cast<uint32_t>(LittleWord(bytes + 2)) << 16;
}

#ifdef FERRO_REAL_MODE
// In real mode the search is the string instruction itself, in place, not a
// call of the runtime's memchr: the vendor list's line reader searches twice
// for every line. addr32: the whole 32-bit offset in EDI counts (ES is the
// data segment, the direction flag clear, as the runtime keeps them).
inline const char* FindByte(const char* bytes, char c, unsigned count) {
  if (count == 0) return nullptr;
  const char* at = bytes;
  bool found;
  asm("addr32 repne scasb" : "+D"(at), "+c"(count), "=@ccz"(found) : "a"(c), "m"(*(const char(*)[])bytes));
  return found ? at - 1 : nullptr;
}
#else
inline const char* FindByte(const char* bytes, char c, unsigned count) {
  return static_cast<const char*>(__builtin_memchr(bytes, c, count));
}
#endif
inline bool SameBytes(const void* a, const void* b, unsigned count) { return __builtin_memcmp(a, b, count) == 0; }
inline void CopyBytes(void* to, const void* from, unsigned count) { __builtin_memcpy(to, from, count); }
// The same where the two blocks may overlap.
inline void MoveBytes(void* to, const void* from, unsigned count) { __builtin_memmove(to, from, count); }
// The length of a zero-ended text.
inline unsigned TextLength(const char* zeroEnded) { return static_cast<unsigned>(__builtin_strlen(zeroEnded)); }

}  // namespace ferro

#endif
