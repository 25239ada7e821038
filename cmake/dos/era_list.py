#!/usr/bin/env python3
"""Makes the vendor list that FERRO.EXE carries: the part of the full list
(data/Vendor.PCI, every vendor of the PCI ID database) that a PC of the
MS-DOS era can hold, so that an old machine reads it in a second or two
instead of half a minute, and the executable fits a floppy disk.

  era_list.py FULL.PCI OUT.PCI

Deterministic, line for line from the full list:
  - the header (signature, comments, LREV, CSUM) and END stay as they are,
    with one comment line added after the signature that says what this is;
  - a vendor group stays when its vendor ID is below 1300h (the IDs that
    had been given out by the late 1990s) or is one of that era's vanity
    IDs (VANITY); other groups are left out whole;
  - of a group that stays, the device entries stay when the group names at
    most SMALL_VENDOR devices (the whole line of a vendor of that era);
    of a larger group only the entries whose device ID lies in the group's
    ERA_DEVICES ranges (the chips of PCs of that time) stay, and the
    others' vendor name alone;
  - an entry with REV or MAX lines always stays: those are hand-kept, and a
    MAX line also sets the read limit of the entries after it.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools",
                                "vendorlist"))
from list_format import LINE_END  # noqa: E402

VANITY = {0x3D3D, 0x4005, 0x5333, 0x8086, 0x8E0E, 0x9004, 0x9005, 0xEDD8, 0xFFFF}
SMALL_VENDOR = 20
ERA_DEVICES = {
    0x1000: [(0x0000, 0x00FF)],  # NCR / Symbios SCSI processors
    0x1002: [(0x4100, 0x4FFF), (0x5200, 0x57FF)],  # ATI Mach and Rage
    0x1011: [(0x0000, 0x00FF)],  # DEC bridges and network chips
    0x1022: [(0x2000, 0x20FF)],  # AMD PCnet and SCSI
    0x1106: [(0x0000, 0x0FFF), (0x3000, 0x306F)],  # VIA chipsets
    0x10B7: [(0x0000, 0x9FFF)],  # 3Com EtherLink
    0x10DE: [(0x0000, 0x002F)],  # NVIDIA NV1 to TNT2
    0x5333: [(0x0000, 0x8FFF)],  # S3 graphics
    0x8086: [(0x0482, 0x0486), (0x04A3, 0x04D0), (0x0960, 0x0964), (0x1221, 0x1250), (0x7000, 0x71FF),
             (0x84C4, 0x84CB)],  # Intel chipsets and network chips of the 1990s
    0x9004: [(0x0000, 0xFFFF)],  # Adaptec
    0x9005: [(0x0000, 0x00FF)],
}
NOTE = b"; FERRO.EXE's own list: the MS-DOS era part of data/Vendor.PCI (cmake/dos/era_list.py)"


def number(line):
    """The hexadecimal number after the "=" of a VENDOR or DEVICE line."""
    text = line.lstrip(b" ")
    value = text.split(b"=", 1)[1][:4]
    return int(value, 16)


def main():
    full, target = sys.argv[1], sys.argv[2]
    with open(full, "rb") as f:
        lines = f.read().split(LINE_END)
    out = []
    i = 0
    # Header: up to the first VENDOR line.
    while i < len(lines) and not lines[i].lstrip(b" ").startswith(b"V"):
        out.append(lines[i])
        if i == 0:
            out.append(NOTE)
        i += 1
    while i < len(lines):
        line = lines[i]
        first = line.lstrip(b" ")[:1]
        if first != b"V":
            out.append(line)  # comments between groups, END
            i += 1
            continue
        vendor = number(line)
        group = [line]
        i += 1
        entries = []
        while i < len(lines) and lines[i].lstrip(b" ")[:1] in (b"D", b"R", b"M"):
            if lines[i].lstrip(b" ")[:1] == b"D":
                entries.append([lines[i]])
            elif entries:
                entries[-1].append(lines[i])
            i += 1
        closing = lines[i] if i < len(lines) else b""
        i += 1
        if vendor >= 0x1300 and vendor not in VANITY:
            continue
        small = len(entries) <= SMALL_VENDOR
        for entry in entries:
            device = number(entry[0])
            hand_kept = len(entry) > 1
            in_era = any(lo <= device <= hi for lo, hi in ERA_DEVICES.get(vendor, ()))
            if small or hand_kept or in_era:
                group.extend(entry)
        out.extend(group)
        out.append(closing)
    with open(target, "wb") as f:
        f.write(LINE_END.join(out))


if __name__ == "__main__":
    main()
