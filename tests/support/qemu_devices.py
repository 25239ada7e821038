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
