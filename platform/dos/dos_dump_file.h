// The dump file on DOS: a dump replacing an older file is written under a
// temporary name beside it and takes the older file's place only when
// complete.
#ifndef FERRO_PLATFORM_DOS_DOS_DUMP_FILE_H
#define FERRO_PLATFORM_DOS_DOS_DUMP_FILE_H

namespace ferro::dos {

// Creates the dump file (a device name is opened as it stands); the handle,
// or -1.
int CreateDump(const char* name);
// Closes a handle; for the dump, moves it over the older file. False when
// the close or the move failed.
bool CloseFile(int handle);
// Ends an unfinished dump: its temporary file is closed and removed.
void DropUnfinishedDump();
// The dump file's name as it was tried, for the report.
const char* DumpTarget();

}  // namespace ferro::dos

#endif
