// Tables of names by key (an ID, a register value, a bit number), all of one
// shape: the entries written as {key, "name"} pairs and packed when compiled
// into one far text, which Find walks.
//
//   FERRO_NAME_TABLE(kPowerStates, {0, "D0"}, {3, "D3hot"});
//   out.Write(kPowerStates.NameOr(state, FERRO_FAR("unknown")));
//
// Packed form: every entry its key (low byte, then high byte) and its name
// with a zero after it; after the last entry two key bytes and a lone zero
// (an empty name, which no entry has).
#ifndef FERRO_TEXT_NAME_TABLE_H
#define FERRO_TEXT_NAME_TABLE_H

#include <stdint.h>

#include "text/far_text.h"

namespace ferro {

struct NameEntry {
  uint16_t key;
  const char* name;
};

// The bytes of the packed table; 0 when an entry has an empty name, which
// would end the table early.
template <unsigned N>
constexpr unsigned PackedNameSize(const NameEntry (&entries)[N]) {
  unsigned size = 3;
  for (const NameEntry& entry : entries) {
    unsigned length = 0;
    while (entry.name[length] != '\0') ++length;
    if (length == 0) return 0;
    size += 2 + length + 1;
  }
  return size;
}

template <unsigned Size>
struct PackedNames {
  char bytes[Size];
};

template <unsigned Size, unsigned N>
constexpr PackedNames<Size> PackNames(const NameEntry (&entries)[N]) {
  PackedNames<Size> packed{};
  unsigned at = 0;
  for (const NameEntry& entry : entries) {
    packed.bytes[at++] = static_cast<char>(entry.key & 0xFF);
    packed.bytes[at++] = static_cast<char>(entry.key >> 8);
    for (unsigned i = 0; entry.name[i] != '\0'; ++i) packed.bytes[at++] = entry.name[i];
    packed.bytes[at++] = '\0';
  }
  return packed;  // the end entry: the three zeros left by the initialiser
}

// The name of key in the packed table, if it has one (the first such
// entry); name is left as it was otherwise.
inline bool FindName(const char* packed, uint16_t key, FarText& name) {
  const FarText table(packed);
  for (unsigned at = 0;;) {
    const uint16_t entryKey =
        static_cast<uint16_t>(static_cast<uint8_t>(table[at]) | static_cast<uint8_t>(table[at + 1]) << 8);
    const FarText entryName = table.From(at + 2);
    if (entryName.Empty()) return false;
    if (entryKey == key) {
      name = entryName;
      return true;
    }
    at += 2 + entryName.Length() + 1;
  }
}

class NameTable {
 public:
  explicit constexpr NameTable(const char* packed) : packed_(packed) {}

  bool Find(uint16_t key, FarText& name) const { return FindName(packed_, key, name); }

  // The name of key, or fallback when the table has none.
  FarText NameOr(uint16_t key, FarText fallback) const {
    FindName(packed_, key, fallback);
    return fallback;
  }

 private:
  const char* packed_;
};

}  // namespace ferro

// A name table at namespace or block scope; the entries are {key, "name"}
// pairs, which exist only while compiling.
#define FERRO_NAME_TABLE(name, ...)                                                                \
  static constexpr ::ferro::NameEntry name##Entries[] = {__VA_ARGS__};                             \
  static_assert(::ferro::PackedNameSize(name##Entries) != 0, "a name table entry without a name"); \
  FERRO_FAR_PLACE static constexpr auto name##Packed =                                             \
      ::ferro::PackNames<::ferro::PackedNameSize(name##Entries)>(name##Entries);                   \
  constexpr ::ferro::NameTable name { name##Packed.bytes }

#endif
