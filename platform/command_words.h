// How a command tail falls into words, as DOS hands it to a program: every
// byte at or below 20h separates two words, and there is no quoting. Every
// build splits its arguments by this one rule.
#ifndef FERRO_PLATFORM_COMMAND_WORDS_H
#define FERRO_PLATFORM_COMMAND_WORDS_H

#include <stddef.h>

namespace ferro {

inline bool SeparatesWords(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Finds the word after the one that ends at `end` (0 at first) in
// text[0, length): sets start and end (one past its last byte); false when
// no word is left.
inline bool NextCommandWord(const char* text, size_t length, size_t& start, size_t& end) {
  start = end;
  while (start < length && SeparatesWords(text[start])) ++start;
  if (start >= length) return false;
  end = start;
  while (end < length && !SeparatesWords(text[end])) ++end;
  return true;
}

}  // namespace ferro

#endif
