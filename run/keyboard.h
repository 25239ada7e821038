// The keyboard waits that more than one phase makes.
#ifndef FERRO_RUN_KEYBOARD_H
#define FERRO_RUN_KEYBOARD_H

#include "platform/platform.h"
#include "run/program.h"

namespace ferro {

// Reads one line from the keyboard with echo and discards it: waits until
// the user presses Enter. A failed read ends the program.
inline void WaitForEnter(Program& program) {
  if (!program.platform.console.ReadLine()) program.platform.system.FailIo(IoError::KeyboardRead);
}

}  // namespace ferro

#endif
