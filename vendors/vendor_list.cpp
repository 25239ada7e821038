// The phase's order: open the list, find its signature, read its header, apply its body, close it.
#include "vendors/vendor_list.h"

#include "text/far_text.h"
#include "vendors/list_body.h"
#include "vendors/list_fields.h"
#include "vendors/list_reader.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kListFileName, "Vendor.PCI");
FERRO_FAR_TEXT(kGettingVendorInfo, " Getting Vendor and Device Info...");
constexpr unsigned kGettingVendorInfoLength = sizeof kGettingVendorInfoBytes - 1;
FERRO_FAR_TEXT(kNoListFile, "FEHLER");
FERRO_FAR_TEXT(kNoSignature, "ERROR, Vendor and Device information not found.");

// Takes in LREV and CSUM from the lines starting at the signature; true when
// both were given before the data ran out.
bool ReadListHeader(Program& program, ListReader& reader) {
  VendorListHeader& header = program.listHeader;
  header.revision = 0xFF;
  header.checksum = 0xFFFF;
  for (;;) {
    const ListLine line = reader.ReadListLine();
    const char kind = ListLineKind(line);
    if (kind == kListHeaderRevisionKind) header.revision = ParseListByte(program, line);
    if (kind == kListChecksumKind) header.checksum = ParseListNumber(program, line);
    if (header.revision < 0xFF && header.checksum < 0xFFFF) return true;
    if (reader.Exhausted()) return false;
  }
}

// Opens Vendor.PCI in the current directory, else the program's own file
// with the copy of the list; when neither opens, writes "FEHLER" and ends
// the program.
int OpenListSource(Program& program, bool& programFile) {
  System& system = program.platform.system;
  Text source;
  source.Assign(kListFileName);
  programFile = !FileExists(system, source.Data());
  if (programFile) system.ProgramPath(source);
  const int handle = FileExists(system, source.Data()) ? system.OpenForReading(source.Data()) : -1;
  if (handle < 0) {
    program.output.WriteLine(kNoListFile);
    system.Exit(kExitNormal);
  }
  return handle;
}

// The list in the program's own file through the index that the build
// appended after it: the header where the index says, its bytes checked and
// read as always, then only the spans of the body that the table needs.
// False when the file has no index, or one that does not fit the list,
// before any name is given.
bool ReadIndexedList(Program& program, ListReader& reader) {
  ListIndex index;
  uint16_t checksum = 0;
  if (!FindListIndex(program.platform.system, reader.Handle(), index) ||
      !reader.ReadSpan(index.listStart, index.bodyStart - index.listStart, checksum) ||
      checksum != index.headerChecksum || !reader.SignatureInHand()) {
    return false;
  }
  return ReadListHeader(program, reader) && ApplyIndexedBody(program, reader, index);
}

}  // namespace

void LoadVendorList(Program& program) {
  Output& out = program.output;
  System& system = program.platform.system;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kGettingVendorInfo);

  bool programFile = false;
  const int handle = OpenListSource(program, programFile);

  ListReader reader(system, handle);
  // Only the copy that the build appended to the program carries an index;
  // Vendor.PCI, a user's own list, is always read whole.
  if (programFile && ReadIndexedList(program, reader)) {
    system.Close(handle);
    if (show) out.Backspaces(kGettingVendorInfoLength);
    return;
  }
  if (programFile && !reader.Restart(0)) system.FailIo(IoError::ListRead);
  if (!reader.FindSignature()) {
    system.Close(handle);
    if (show) out.WriteLine(kNoSignature);
    system.Exit(kExitNormal);
  }
  if (ReadListHeader(program, reader)) ApplyListBody(program, reader);
  system.Close(handle);
  if (show) out.Backspaces(kGettingVendorInfoLength);
}

}  // namespace ferro
