#!/usr/bin/env python3
"""Builds Ferrolist's vendor list (data/Vendor.PCI) from the PCI ID database
and a small hand-kept overlay.

    make_vendor_list.py [--ids FILE] [--overlay FILE] [--output FILE]
    make_vendor_list.py [--ids FILE] [--overlay FILE] --check FILE

--ids      the PCI ID database in its pci.ids text form (default
           data/pci.ids, the copy of the database the list is made from)
--overlay  the hand-kept overlay (default data/vendor_overlay.txt)
--output   where to write the list (default data/Vendor.PCI)
--check    build the list in memory and compare it with FILE: status 0 when
           they are the same bytes, 1 when not, 77 when FILE was made from
           another version of the database or there is no database (nothing
           to compare then)

Every vendor and every device of the database goes into the list; subsystem
lines and the class section are left out. Names are transliterated to code
page 437. The overlay says what the database cannot: names by revision range
and read limits (MAX). It is written in the list's own line syntax:

    VENDOR=1000h W: Name      a vendor; without " W: name" the database's
                              name stays
     DEVICE=0001h W: Name     a named device, replacing the database's entry
      MAX=3Fh                 optional, after a named device or a REV line
     DEVICE=0003h             a device named by revision ranges:
      REV=00h-0Fh W: Name     one or more REV lines (a single revision may
                              be given as REV=05h)

Lines starting with "#" and blank lines are comments. In each vendor's group
the database's devices come first, in order of device ID, and the overlay's
entries after them in the overlay's order; the list's reader lets a MAX line
hold for every later entry of its group, so this keeps an overlay MAX away
from the devices that only the database names.

The output depends only on the two inputs: the same files give the same
bytes.
"""
import argparse
import os
import re
import sys
import unicodedata

from list_format import CHECKSUM_LINE, GROUP_END, LINE_END, LINE_LENGTH, LIST_END, REVISION_LINE, SIGNATURE

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_IDS = os.path.join(ROOT, "data", "pci.ids")
DEFAULT_OVERLAY = os.path.join(ROOT, "data", "vendor_overlay.txt")
DEFAULT_OUTPUT = os.path.join(ROOT, "data", "Vendor.PCI")

SKIP_STATUS = 77


class InputError(Exception):
    """A line of an input that cannot be taken; names the file and line."""

    def __init__(self, path, number, message):
        super().__init__(f"{path}:{number}: {message}")


# ---- code page 437 ----

SPACES = {"\t", "\u00a0", "\u1680", "\u202f", "\u205f", "\u3000"} | {chr(c) for c in range(0x2000, 0x200B)}
DROPPED = {"\u00ad", "\u200b", "\u200c", "\u200d", "\u2060", "\ufeff"}
# Characters that code page 437 lacks, and the nearest ASCII (or code page
# 437) text for them.
NEAREST = {
    "\u00ae": b"(R)", "\u00a9": b"(C)", "\u2122": b"(TM)", "\u2120": b"(SM)",
    "\u2010": b"-", "\u2011": b"-", "\u2012": b"-", "\u2013": b"-", "\u2014": b"-", "\u2015": b"-",
    "\u2212": b"-", "\u2018": b"'", "\u2019": b"'", "\u201a": b"'", "\u201b": b"'", "\u2032": b"'",
    "\u201c": b'"', "\u201d": b'"', "\u201e": b'"', "\u201f": b'"', "\u2033": b'"',
    "\u00ab": b"\xae", "\u00bb": b"\xaf", "\u2026": b"...", "\u2022": b"*", "\u00b7": b"\xfa",
    "\u00d7": b"x", "\u20ac": b"EUR", "\u03bc": b"\xe6", "\u2264": b"\xf3", "\u2265": b"\xf2",
    "\u00d8": b"O", "\u00f8": b"o", "\u0141": b"L", "\u0142": b"l", "\u0110": b"D", "\u0111": b"d",
    "\u00de": b"Th", "\u00fe": b"th", "\u00d0": b"D", "\u0131": b"i", "\u00c6": b"\x92", "\u00e6": b"\x91",
}


def _one_character(ch):
    """Code page 437 bytes for one character without decomposing it, or None."""
    if ch in SPACES:
        return b" "
    if ch in DROPPED:
        return b""
    code = ord(ch)
    if 0x20 <= code < 0x7F:
        return bytes([code])
    if code < 0x20 or 0x7F <= code < 0xA0:
        return b""  # control characters have no place in a name
    if ch in NEAREST:
        return NEAREST[ch]
    try:
        encoded = ch.encode("cp437")
    except UnicodeEncodeError:
        return None
    return encoded if encoded[0] >= 0x80 else None


def to_cp437(text, strip=True):
    """Text as code page 437 bytes: characters that code page 437 has map to
    it, others to the nearest ASCII (accents dropped, "(R)" for the
    registered sign), any space to a plain space, "?" where nothing is near;
    blanks at both ends removed unless strip is false."""
    out = bytearray()
    for ch in text:
        bytes_ = _one_character(ch)
        if bytes_ is None:
            parts = []
            for part in unicodedata.normalize("NFKD", ch):
                if unicodedata.combining(part):
                    continue
                parts.append(_one_character(part) if part != ch else None)
            bytes_ = b"".join(parts) if parts and None not in parts else b"?"
        out += bytes_
    return bytes(out).strip(b" ") if strip else bytes(out)


# ---- the database ----

VENDOR_LINE = re.compile(r"([0-9a-fA-F]{4})  (.*)")
DEVICE_LINE = re.compile(r"\t([0-9a-fA-F]{4})  (.*)")


class Database:
    def __init__(self):
        self.notice = []   # the comment block at the top of the file
        self.version = None
        self.vendors = {}  # vendor ID -> (name, {device ID: name})


def read_database(path):
    db = Database()
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    in_notice = True
    vendor = None
    for number, line in enumerate(lines, 1):
        if in_notice:
            if line.startswith("#"):
                text = line[1:].replace("\t", "  ").rstrip()
                db.notice.append(text)
                found = re.match(r"\s*Version:\s*(\S+)", text)
                if found:
                    db.version = found.group(1)
                continue
            in_notice = False
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("C "):
            break  # the class section: no vendors or devices after it
        if line.startswith("\t\t"):
            continue  # subsystem
        match = VENDOR_LINE.fullmatch(line)
        if match:
            vendor = int(match.group(1), 16)
            if vendor in db.vendors:
                raise InputError(path, number, f"vendor {vendor:04X} given twice")
            db.vendors[vendor] = (match.group(2), {})
            continue
        match = DEVICE_LINE.fullmatch(line)
        if match and vendor is not None:
            device = int(match.group(1), 16)
            devices = db.vendors[vendor][1]
            if device in devices:
                raise InputError(path, number, f"device {vendor:04X}:{device:04X} given twice")
            devices[device] = match.group(2)
            continue
        raise InputError(path, number, f"not a vendor, device or subsystem line: {line!r}")
    while db.notice and not db.notice[-1].strip():
        db.notice.pop()
    return db


# ---- the overlay ----

OVERLAY_VENDOR = re.compile(r"VENDOR=([0-9A-F]{4})h(?: W: (.*))?")
OVERLAY_DEVICE = re.compile(r"DEVICE=([0-9A-F]{4})h(?: W: (.*))?")
OVERLAY_REV = re.compile(r"REV=([0-9A-F]{2})h(?:-([0-9A-F]{2})h)? W: (.*)")
OVERLAY_MAX = re.compile(r"MAX=([0-9A-F]{2})h")


class OverlayDevice:
    def __init__(self, device, name, line):
        self.device = device
        self.line = line
        self.name = name    # None for a device named by revision ranges
        self.limit = None
        self.revisions = []  # [lower, upper, name, limit]


class OverlayVendor:
    def __init__(self, vendor, name):
        self.vendor = vendor
        self.name = name    # None: the database's name stays
        self.devices = []


def read_overlay(path):
    vendors = {}
    vendor = None
    device = None
    last = None  # what a MAX line would belong to: "device", "rev" or None

    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, raw in enumerate(lines, 1):
        line = raw.strip(" \t")
        if not line or line.startswith("#"):
            continue

        def fail(message):
            raise InputError(path, number, message)

        match = OVERLAY_VENDOR.fullmatch(line)
        if match:
            finish_device(device, path)
            vid = int(match.group(1), 16)
            if vid in vendors:
                fail(f"vendor {vid:04X}h given twice")
            vendor = OverlayVendor(vid, match.group(2))
            vendors[vid] = vendor
            device, last = None, None
            continue
        match = OVERLAY_DEVICE.fullmatch(line)
        if match:
            if vendor is None:
                fail("DEVICE line before any VENDOR line")
            finish_device(device, path)
            did = int(match.group(1), 16)
            if any(d.device == did for d in vendor.devices):
                fail(f"device {did:04X}h given twice")
            device = OverlayDevice(did, match.group(2), number)
            vendor.devices.append(device)
            last = "device" if device.name is not None else None
            continue
        match = OVERLAY_REV.fullmatch(line)
        if match:
            if device is None or device.name is not None:
                fail("REV line not under a DEVICE line without a name")
            lower = int(match.group(1), 16)
            upper = int(match.group(2), 16) if match.group(2) else lower
            if upper < lower:
                fail("revision range with its upper bound below its lower")
            device.revisions.append([lower, upper, match.group(3), None])
            last = "rev"
            continue
        match = OVERLAY_MAX.fullmatch(line)
        if match:
            limit = int(match.group(1), 16)
            if last == "device":
                device.limit = limit
            elif last == "rev":
                device.revisions[-1][3] = limit
            else:
                fail("MAX line not directly after a named DEVICE line or a REV line")
            last = None
            continue
        fail(f"not an overlay line: {line!r}")
    finish_device(device, path)
    return vendors


def finish_device(device, path):
    """A device by revision needs at least one REV line."""
    if device is not None and device.name is None and not device.revisions:
        raise InputError(path, device.line, f"device {device.device:04X}h has neither a name nor REV lines")


# ---- the list ----

def list_line(text):
    """One line of the list: code page 437 bytes, no trailing blanks, at most
    LINE_LENGTH bytes."""
    return text.rstrip(b" ")[:LINE_LENGTH].rstrip(b" ")


def named(prefix, name):
    return list_line(prefix.encode("ascii") + b" W: " + to_cp437(name))


def comment(text):
    return list_line(b"; " + to_cp437(text, strip=False)) if text.strip() else b";"


def build_list(db, overlay):
    lines = [
        list_line(SIGNATURE + b" - PCI vendor and device names for Ferrolist"),
        comment("Made by tools/vendorlist/make_vendor_list.py from the PCI ID database"),
        comment(f"(pci.ids, version {db.version or 'unknown'}) and a hand-kept overlay of names"),
        comment("by revision range and read limits. Regenerate it with that tool rather"),
        comment("than editing it; the names are the PCI ID Project's, under the notice"),
        comment("quoted below."),
        REVISION_LINE,
        CHECKSUM_LINE,
    ]
    lines += [comment("    " + text.strip()) for text in db.notice]
    lines += [
        GROUP_END,
        comment("One group per vendor, by vendor ID, each closed by a line holding only"),
        comment("\";\". In a group the database's devices come first, then the overlay's"),
        comment("entries, so that a MAX line holds only for the overlay entries after it."),
        GROUP_END,
    ]
    for vid in sorted(set(db.vendors) | set(overlay)):
        db_name, db_devices = db.vendors.get(vid, ("", {}))
        extra = overlay.get(vid)
        name = extra.name if extra is not None and extra.name is not None else db_name
        lines.append(named(f"VENDOR={vid:04X}h", name))
        replaced = {d.device for d in extra.devices} if extra else set()
        for did in sorted(db_devices):
            if did not in replaced:
                lines.append(named(f" DEVICE={did:04X}h", db_devices[did]))
        for device in extra.devices if extra else []:
            if device.name is not None:
                lines.append(named(f" DEVICE={device.device:04X}h", device.name))
                if device.limit is not None:
                    lines.append(f"  MAX={device.limit:02X}h".encode("ascii"))
                continue
            lines.append(f" DEVICE={device.device:04X}h".encode("ascii"))
            for lower, upper, rev_name, limit in device.revisions:
                # Always the two bounds: a single revision written alone
                # would take a dash in its name for the range's dash.
                lines.append(named(f"  REV={lower:02X}h-{upper:02X}h", rev_name))
                if limit is not None:
                    lines.append(f"  MAX={limit:02X}h".encode("ascii"))
        lines.append(GROUP_END)
    lines.append(LIST_END)
    return LINE_END.join(lines) + LINE_END


def recorded_version(data):
    found = re.search(rb"pci\.ids, version (\S+)\)", data)
    return found.group(1).decode("ascii", "replace") if found else None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ids", default=DEFAULT_IDS)
    parser.add_argument("--overlay", default=DEFAULT_OVERLAY)
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--output", default=DEFAULT_OUTPUT)
    target.add_argument("--check")
    args = parser.parse_args(argv)
    if args.check and not os.path.exists(args.ids):
        print(f"make_vendor_list: no database at {args.ids}: nothing to compare")
        return SKIP_STATUS
    try:
        db = read_database(args.ids)
        data = build_list(db, read_overlay(args.overlay))
    except (OSError, UnicodeDecodeError, InputError) as error:
        print(f"make_vendor_list: {error}", file=sys.stderr)
        return 2
    if args.check:
        with open(args.check, "rb") as f:
            existing = f.read()
        if existing == data:
            return 0
        made_from = recorded_version(existing)
        if made_from != (db.version or "unknown"):
            print(f"make_vendor_list: {args.check} was made from pci.ids version {made_from}, "
                  f"{args.ids} is version {db.version}: nothing to compare")
            return SKIP_STATUS
        print(f"make_vendor_list: {args.check} differs from what {args.ids} and {args.overlay} give")
        return 1
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
