// The run choices, taken once from the command line and only read afterwards.
#ifndef FERRO_RUN_SETTINGS_H
#define FERRO_RUN_SETTINGS_H

#include "platform/platform.h"
#include "text/fixed_text.h"

namespace ferro {

using FileNameText = FixedText<15>;

struct Settings {
  bool detailMode = false;
  bool noScreen = false;
  bool dumpToFile = false;
  FileNameText dumpFileName;
  // The name after DUMP= is longer than dumpFileName holds; the run ends
  // before it begins, as a dump file that cannot be created ends it.
  bool dumpFileNameTooLong = false;
  bool debugTrace = false;
  // ALL: walk every bus, device and function a PCI system can address.
  bool fullWalk = false;
  // TREE: draw the buses and bridges after the listing.
  bool busTree = false;
  // CAPS: read every function to FFh (unless its list entry sets a lower
  // MAX) and decode its capability list after its listing lines.
  bool capabilities = false;
  // IRQ: report the BIOS's PCI interrupt routing table at the end.
  bool irqRouting = false;
  // EXT: also read each PCI Express function's extended configuration space
  // (100h-FFFh) through the memory-mapped window and decode its extended
  // capabilities; implies CAPS.
  bool extendedSpace = false;
};

// Applies one argument: upper-cases it in place, then matches the keywords
// DETAIL, V, NOSCREEN, DEBUG, ALL, TREE, CAPS, IRQ, EXT (whole argument) and
// DUMP= (prefix).
void ApplyArgument(Settings& settings, Text& argument);

// Resets the switches and applies every argument of the program, in order.
void ParseCommandLine(Settings& settings, System& system);

}  // namespace ferro

#endif
