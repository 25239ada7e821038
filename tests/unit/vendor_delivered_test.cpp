// The delivered vendor list, data/Vendor.PCI, read whole by the program's
// own reader: it names every function of the bundled machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pci/detect.h"
#include "pci/enumerate.h"
#include "platform/sim/machine_file.h"
#include "run/program.h"
#include "tests/support/fake_platform.h"
#include "vendors/vendor_list.h"

namespace ferro {
namespace {

using testing::FakeMachine;

std::string SourceFile(const std::string& relative) {
  std::string root = __FILE__;
  root.erase(root.rfind("/tests/unit/"));
  std::ifstream in(root + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Name(const NameText& name) { return std::string(name.Data(), name.Length()); }

TEST(DeliveredList, NamesEveryFunctionOfTheBundledMachine) {
  sim::MachineFunctions functions;
  sim::MachineFileError error;
  ASSERT_TRUE(sim::ParseMachineText(SourceFile("data/machines/pentium-pci.lspci"), functions, error)) << error.message;
  FakeMachine machine(ConfigMechanism::One, functions);
  // No Vendor.PCI: the list comes from the program's own file, which holds
  // an image and then the list, as the build makes it.
  machine.system.files["FERRO.EXE"] = std::string(40272, '\x90') + SourceFile("data/Vendor.PCI");
  Program program(machine.platform);
  program.settings.noScreen = true;
  ASSERT_TRUE(DetectMechanism(program));
  EnumerateBuses(program);
  LoadVendorList(program);

  EXPECT_EQ(program.table.foundCount, functions.size());
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* r = program.table.PresentRecord(slot);
    if (r == nullptr) continue;
    SCOPED_TRACE(Name(r->vendorName) + " / " + Name(r->deviceName));
    EXPECT_FALSE(r->vendorName.Empty());
    EXPECT_FALSE(r->deviceName.Empty());
    // The NCR SCSI processors are read up to 3Fh, everything else whole.
    EXPECT_EQ(r->readLimit, r->VendorId() == 0x1000 ? 0x3F : 0xFF);
    if (r->VendorId() == 0x1000 && r->DeviceId() == 0x0003 && r->configImage[8] == 0x12) {
      EXPECT_EQ(Name(r->deviceName), "53C825A PCI-SCSI I/O Processor (ULTRA-WIDE-SCSI)");
    }
  }
  EXPECT_TRUE(machine.system.AllClosed());
  EXPECT_EQ(machine.console.screen, "");
}

TEST(DeliveredList, HoldsTheRowsOfTheOverlay) {
  struct Case {
    uint16_t vendor;
    uint16_t device;
    uint8_t revision;
    const char* vendorName;
    const char* deviceName;
    int limit;
  } cases[] = {
      {0x1000, 0x0001, 0x00, "Symbios Logic (NCR)", "53C810 PCI-SCSI I/O Processor (FAST-SCSI)", 0x3F},
      {0x1000, 0x0002, 0x00, "Symbios Logic (NCR)", "53C820 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)", 0x3F},
      {0x1000, 0x0003, 0x05, "Symbios Logic (NCR)", "53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)", 0x3F},
      {0x1000, 0x0003, 0x12, "Symbios Logic (NCR)", "53C825A PCI-SCSI I/O Processor (ULTRA-WIDE-SCSI)", 0x3F},
      {0x1000, 0x0003, 0x25, "Symbios Logic (NCR)", "53C825?? PCI-SCSI I/O Processor", 0x3F},
      // Devices only the database names keep the whole configuration space.
      {0x1000, 0x0004, 0x00, "Symbios Logic (NCR)", "53c815", 0xFF},
      {0xFFFF, 0x0140, 0x00, "Buslogic ! incompatible mode !", "BT-946C SCSI-II PCI Hostadapter", 0xFF},
      {0x15CF, 0x1234, 0x00, "Hilscher Gesellschaft f\x81r Systemautomation mbH", "", 0},
  };
  FakeMachine machine(ConfigMechanism::None, {});
  machine.system.files["Vendor.PCI"] = SourceFile("data/Vendor.PCI");
  Program program(machine.platform);
  program.settings.noScreen = true;
  for (const Case& c : cases) {
    DeviceRecord* added = testing::AppendRecord(program.table, machine.heap);
    ASSERT_NE(added, nullptr);
    DeviceRecord& r = *added;
    r.StoreDword(0, c.vendor | (static_cast<uint32_t>(c.device) << 16));
    r.configImage[8] = c.revision;
  }
  LoadVendorList(program);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord& r = *program.table.slots[slot];
    const Case& c = cases[slot];
    EXPECT_EQ(Name(r.vendorName), c.vendorName) << slot;
    EXPECT_EQ(Name(r.deviceName), c.deviceName) << slot;
    EXPECT_EQ(r.readLimit, c.limit) << slot;
  }
  EXPECT_EQ(program.listHeader.revision, 4);
  EXPECT_EQ(program.listHeader.checksum, 0);
}

}  // namespace
}  // namespace ferro
