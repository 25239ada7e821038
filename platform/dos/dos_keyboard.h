// The BIOS keyboard (INT 16h), in its enhanced form where the keyboard has
// it.
#ifndef FERRO_PLATFORM_DOS_DOS_KEYBOARD_H
#define FERRO_PLATFORM_DOS_DOS_KEYBOARD_H

namespace ferro::dos {

// Looks once whether the keyboard has the enhanced functions.
void DetectKeyboard();
// Drops every key code the BIOS holds, so that the command interpreter
// does not read them after the program.
void DropTypedKeys();

}  // namespace ferro::dos

#endif
