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
int OpenListSource(Program& program) {
  System& system = program.platform.system;
  Text source;
  source.Assign(kListFileName);
  if (!FileExists(system, source.Data())) system.ProgramPath(source);
  const int handle = FileExists(system, source.Data()) ? system.OpenForReading(source.Data()) : -1;
  if (handle < 0) {
    program.output.WriteLine(kNoListFile);
    system.Exit(kExitNormal);
  }
  return handle;
}

}  // namespace

void LoadVendorList(Program& program) {
  Output& out = program.output;
  System& system = program.platform.system;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kGettingVendorInfo);

  const int handle = OpenListSource(program);

  ListReader reader(system, handle);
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
