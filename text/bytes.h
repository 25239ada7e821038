// The memory block functions of the C library, which every build has (the
// DOS build's own runtime supplies them with the string instructions), in
// the program's own words.
#ifndef FERRO_TEXT_BYTES_H
#define FERRO_TEXT_BYTES_H

namespace ferro {

inline const char* FindByte(const char* bytes, char c, unsigned count) {
  return static_cast<const char*>(__builtin_memchr(bytes, c, count));
}
inline bool SameBytes(const void* a, const void* b, unsigned count) { return __builtin_memcmp(a, b, count) == 0; }
inline void CopyBytes(void* to, const void* from, unsigned count) { __builtin_memcpy(to, from, count); }
// The same where the two blocks may overlap.
inline void MoveBytes(void* to, const void* from, unsigned count) { __builtin_memmove(to, from, count); }
// The length of a zero-ended text.
inline unsigned TextLength(const char* zeroEnded) { return static_cast<unsigned>(__builtin_strlen(zeroEnded)); }

}  // namespace ferro

#endif
