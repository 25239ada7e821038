// Code page 437 shown on a UTF-8 terminal.
#ifndef FERRO_PLATFORM_HOST_CP437_H
#define FERRO_PLATFORM_HOST_CP437_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferro::host {

// Appends the screen form of one byte: CR, LF, backspace and bell act as
// controls; every other byte is its code page 437 glyph in UTF-8.
void AppendCp437AsUtf8(std::string& out, uint8_t byte);

// The screen form of a run of bytes.
std::string ScreenForm(const char* bytes, size_t count);

}  // namespace ferro::host

#endif
