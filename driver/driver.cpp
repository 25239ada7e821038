// RunProgram calls the phases one after the other, each to its end; the banner texts are the driver's own.
#include "driver/driver.h"

#include "pci/capture.h"
#include "pci/detect.h"
#include "pci/enumerate.h"
#include "pci/extended_space.h"
#include "pci/glue.h"
#include "pci/pci_registers.h"
#include "report/dump.h"
#include "report/caps_checks.h"
#include "report/irq_routing.h"
#include "report/listing.h"
#include "report/pager.h"
#include "report/tree_buses.h"
#include "run/keyboard.h"
#include "text/far_text.h"
#include "text/hex.h"
#include "vendors/vendor_list.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kProductName, "Ferrolist");
FERRO_FAR_TEXT(kVersionText, "3.00.03\xE1");
FERRO_FAR_TEXT(kNoticeText, "PCI bus diagnostic - reads configuration space only, never writes it.");
FERRO_FAR_TEXT(kVersionWord, " Version ");
FERRO_FAR_TEXT(kDebugPort, "Port[0CFB]=");
FERRO_FAR_TEXT(kSearching, "Searching PCI-Devices (CFG_Type ");
FERRO_FAR_TEXT(kWritingDump, "Writing dump-file ");
constexpr int16_t kBannerLines = 2;

void DebugPortReport(Program& program) {
  const uint8_t top = program.platform.ports.In8(kConfigAddressTopPort);
  program.output.Write(kDebugPort);
  program.output.Write(HexByte(top));
  program.output.LineEnd();
  WaitForEnter(program);
}

void Banner(Program& program) {
  Output& out = program.output;
  out.Write(kProductName);
  out.Write(kVersionWord);
  out.Write(kVersionText);
  out.LineEnd();
  out.Write(kNoticeText);
  out.LineEnd();
}

}  // namespace

bool DetectOutputRedirection(Program& program) {
  if (program.platform.system.StandardOutputIsConsole()) return false;
  program.output.BindToStandardOutput();
  return true;
}

void AllocFailureReturnsNull(Heap& heap) { heap.ReturnNullOnFailure(); }

FarText ProgramVersion() { return kVersionText; }

int RunProgram(Platform& platform) {
  Program program(platform);
  Output& out = program.output;
  const Settings& settings = program.settings;

  program.outputRedirected = DetectOutputRedirection(program);
  AllocFailureReturnsNull(platform.heap);
  ParseCommandLine(program.settings, platform.system);
  // A dump file name cut to what the settings hold would name another file
  // (two long names the same one, a path its first letter): the run ends
  // before anything is written.
  if (settings.dumpToFile && settings.dumpFileNameTooLong) {
    static_assert(FileNameText::MaxLength() == 15, "the report of a name too long names 15 characters");
    platform.system.FailDumpNameTooLong();
  }
  if (settings.debugTrace) DebugPortReport(program);
  if (!settings.noScreen) platform.console.ClearScreen();
  Banner(program);
  if (!settings.noScreen) out.LineEnd();

  if (!DetectMechanism(program)) return kExitNormal;

  if (!settings.noScreen) {
    out.Write(kSearching);
    out.WriteDecimal(MechanismNumber(program.configMechanism));
    out.Write(")");
  }
  EnumerateBuses(program);
  SearchGlue(program);
  LoadVendorList(program);
  CaptureConfigSpace(program);
  FindExtendedSpace(program);
  // The pager counts from the lines on the screen's page so far: with
  // NOSCREEN only the two banner lines.
  Pager pager(program, settings.noScreen ? kBannerLines : kLinesBeforeListing);
  if (!settings.noScreen) {
    out.LineEnd();
    ListDevices(program, pager);
    if (settings.detailMode && !program.outputRedirected) {
      WaitForEnter(program);
      pager.NoteLine();
    }
    out.LineEnd();
    pager.NoteLine();
  }
  // With CAPS the PCI Express findings of the whole walk, before the tree.
  if (settings.capabilities) {
    PrintExpressSummary(program, pager);
    out.LineEnd();
    pager.NoteLine();
  }
  if (settings.busTree) {
    PrintBusTree(program, pager);
    out.LineEnd();
  }
  if (settings.dumpToFile) {
    if (!settings.noScreen) {
      out.Write(kWritingDump);
      out.Write(settings.dumpFileName);
      out.LineEnd();
    }
    WriteDumpFile(program);
  }
  if (settings.irqRouting) ReportRoutingTable(program);
  return kExitNormal;
}

}  // namespace ferro
