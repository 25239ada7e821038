"""The fixed card set of the QEMU tests, for both the Linux build and
FERRO.EXE, and with which data/machines/qemu-*.lspci were captured: bus 0
holds a network card, two sound cards, a multi-function pair and a
PCI-to-PCI bridge; behind the bridge a SCSI controller at device 0 (never
probed there) and a network card at device 1."""

DEVICES = [
    "-audiodev", "none,id=sound",
    "-device", "e1000,addr=03.0",
    "-device", "ES1370,addr=04.0,audiodev=sound",
    "-device", "AC97,addr=05.0,audiodev=sound",
    "-device", "ich9-usb-uhci1,addr=06.0,multifunction=on",
    "-device", "ich9-usb-uhci2,addr=06.1",
    "-device", "pci-bridge,id=bridge,chassis_nr=1,addr=07.0",
    "-device", "lsi53c810,bus=bridge,addr=00.0",
    "-device", "rtl8139,bus=bridge,addr=01.0",
]

# The card set of the Q35 machine with bridges, for the complete walk of the
# keyword ALL: what the default walk passes over, on real bridges the guest
# kernel enumerates itself. On bus 0 a multi-function pair with a gap
# (06.0 and 06.3); PCI Express root ports at 1c.0-1c.2 with a network card at
# device 0 of the first port's bus and a multi-function pair with a gap at
# device 0 of the second's; a PCI-to-PCI bridge at 07.0 with cards at
# devices 0 and 2 (again a pair, 02.0 and 02.3); expander buses numbered 80h
# and FEh, each with a root port and a network card below it, so that buses
# above 14 hold functions too, the last bus (FFh) among them.
BRIDGED_DEVICES = [
    "-device", "ich9-usb-uhci1,addr=06.0,multifunction=on",
    "-device", "ich9-usb-uhci2,addr=06.3",
    "-device", "pci-bridge,id=bridge,chassis_nr=1,addr=07.0",
    "-device", "lsi53c810,bus=bridge,addr=00.0",
    "-device", "ich9-usb-uhci3,bus=bridge,addr=02.0,multifunction=on",
    "-device", "ich9-usb-uhci4,bus=bridge,addr=02.3",
    "-device", "pcie-root-port,id=port1,chassis=2,addr=1c.0,multifunction=on",
    "-device", "pcie-root-port,id=port2,chassis=3,addr=1c.1",
    "-device", "pcie-root-port,id=port3,chassis=4,addr=1c.2",
    "-device", "e1000e,bus=port1,addr=00.0",
    "-device", "ich9-usb-uhci5,bus=port2,addr=00.0,multifunction=on",
    "-device", "ich9-usb-uhci6,bus=port2,addr=00.3",
    "-device", "pxb-pcie,id=expander,bus_nr=128,bus=pcie.0,addr=0a.0",
    "-device", "pcie-root-port,id=port4,chassis=5,bus=expander,addr=00.0",
    "-device", "e1000e,bus=port4,addr=00.0",
    "-device", "pxb-pcie,id=top,bus_nr=254,bus=pcie.0,addr=0b.0",
    "-device", "pcie-root-port,id=port5,chassis=6,bus=top,addr=00.0",
    "-device", "e1000e,bus=port5,addr=00.0",
]

# The card set of the Q35 machine with a PCI Express switch, for the bus
# tree: a root port at 1c.0 leads to the switch's upstream port, whose two
# downstream ports each have a card behind them; a second root port at 1c.1
# has a card of its own, so that the tree has a sibling beside the switch.
SWITCH_DEVICES = [
    "-device", "pcie-root-port,id=port1,chassis=2,addr=1c.0,multifunction=on",
    "-device", "pcie-root-port,id=port2,chassis=3,addr=1c.1",
    "-device", "x3130-upstream,id=upstream,bus=port1,addr=00.0",
    "-device", "xio3130-downstream,id=down1,bus=upstream,chassis=4,slot=1,addr=00.0",
    "-device", "xio3130-downstream,id=down2,bus=upstream,chassis=5,slot=2,addr=01.0",
    "-device", "e1000e,bus=down1,addr=00.0",
    "-device", "ich9-usb-uhci1,bus=down2,addr=00.0",
    "-device", "e1000e,bus=port2,addr=00.0",
]

# The card set of the Q35 machine for the keyword CAPS: devices of the last
# twenty years, each with a capability list. The e1000e at 00:03.0 on the
# root bus; virtio-net (modern only) and qemu-xhci each behind a PCI Express
# root port; a PCI Express to PCI bridge behind a third root port with a
# conventional card behind it; and the ICH9's own AHCI at 1f.2. The network
# cards carry no option ROM, so that the BIOS runs none of them.
CAPS_DEVICES = [
    "-device", "e1000e,addr=03.0,romfile=",
    "-device", "pcie-root-port,id=port1,chassis=1,addr=1c.0,multifunction=on",
    "-device", "pcie-root-port,id=port2,chassis=2,addr=1c.1",
    "-device", "pcie-root-port,id=port3,chassis=3,addr=1c.2",
    "-device", "virtio-net-pci,bus=port1,addr=00.0,disable-legacy=on,disable-modern=off,romfile=",
    "-device", "qemu-xhci,bus=port2,addr=00.0",
    "-device", "pcie-pci-bridge,id=pcibridge,bus=port3,addr=00.0",
    "-device", "e1000,bus=pcibridge,addr=01.0,romfile=",
]

# The card set of the Q35 machine with more functions than the default
# table's 129, for the keyword ALL's table that grows as far as memory
# allows, while the default walk meets few of them: sixteen devices on bus 0
# (08h to 17h, QEMU's PCI test device "edu") with functions 0 and 2 to 7, so
# that the default walk stops at the absent function 1; two PCI Express
# expander buses, 40h and 50h, each with a root port: below the first an
# eight-function edu card, below the second the six ICH9 UHCI controllers as
# one card, named devices whose records come last, above FERRO.EXE's data
# segment.
SERVER_DEVICES = (
    [arg for device in range(0x08, 0x18) for function in (0, 2, 3, 4, 5, 6, 7)
     for arg in ("-device", f"edu,addr={device:02x}.{function}" + (",multifunction=on" if function == 0 else ""))]
    + [arg for number, (bus, slot) in enumerate(((0x40, 0x18), (0x50, 0x19)))
       for arg in ("-device", f"pxb-pcie,id=expander{number},bus_nr={bus},bus=pcie.0,addr={slot:02x}.0",
                   "-device", f"pcie-root-port,id=port{number},chassis={number + 2},bus=expander{number},addr=00.0")]
    + [arg for function in range(8)
       for arg in ("-device", f"edu,bus=port0,addr=00.{function}" + (",multifunction=on" if function == 0 else ""))]
    + [arg for function in range(6)
       for arg in ("-device", f"ich9-usb-uhci{function + 1},bus=port1,addr=00.{function}"
                   + (",multifunction=on" if function == 0 else ""))]
)
