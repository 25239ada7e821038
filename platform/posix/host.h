// What the Linux build and the simulated PC share, in one include: the
// break signals, the terminal keys, the console, the system and the heap of
// a host.
#ifndef FERRO_PLATFORM_POSIX_HOST_H
#define FERRO_PLATFORM_POSIX_HOST_H

#include "platform/posix/break_signals.h"
#include "platform/posix/config_access_gate.h"
#include "platform/posix/host_console.h"
#include "platform/posix/host_heap.h"
#include "platform/posix/host_system.h"
#include "platform/posix/terminal_keys.h"

#endif
