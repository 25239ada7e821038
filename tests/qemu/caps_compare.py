#!/usr/bin/env python3
"""Compares the capability lines of `ferrolist ALL CAPS` with `lspci -vv` on
the same machine: for every function, the capabilities' offsets and IDs in
order, the PCI Express version, device/port type and link speed and width
(status and capabilities), MSI and MSI-X enable and counts (and MSI-X's
table and PBA places), and the power state.

  caps_compare.py FERROLIST_OUTPUT LSPCI_VV_OUTPUT

Exit status 0 when they agree; otherwise each difference on one line."""
import re
import sys

import peer_compare  # what both comparisons share

# A capability line of the listing: offset, ID and the rest.
CAPABILITY_LINE = r"  \[([0-9A-F]{2})h\] ([0-9A-F]{2})h (.*)$"


# lspci's words for each capability ID of the standard.
LSPCI_NAMES = [
    ("Power Management version", 0x01), ("AGP version", 0x02), ("Vital Product Data", 0x03),
    ("Slot ID", 0x04), ("MSI-X:", 0x11), ("MSI:", 0x05), ("CompactPCI hot-swap", 0x06), ("PCI-X", 0x07),
    ("HyperTransport", 0x08), ("Vendor Specific Information", 0x09), ("Debug port", 0x0A),
    ("CompactPCI central resource control", 0x0B), ("Hot-plug capable", 0x0C), ("Subsystem", 0x0D),
    ("AGP3", 0x0E), ("Secure device", 0x0F), ("Express", 0x10), ("SATA HBA", 0x12),
    ("PCI Advanced Features", 0x13), ("Enhanced Allocation", 0x14), ("Flattening Portal Bridge", 0x15),
]
LSPCI_TYPES = {
    "Endpoint": "Endpoint", "Legacy Endpoint": "Legacy Endpoint", "Root Port": "Root Port",
    "Upstream Port": "Upstream Port", "Downstream Port": "Downstream Port",
    "PCI-Express to PCI/PCI-X Bridge": "PCI Express to PCI bridge",
    "PCI/PCI-X to PCI-Express Bridge": "PCI to PCI Express bridge",
    "Root Complex Integrated Endpoint": "Root Complex Integrated Endpoint",
    "Root Complex Event Collector": "Root Complex Event Collector",
}


def speed(text):
    return "?" if text == "unknown" else text


def parse_lspci(text):
    """{(bus, device, function): [capability dict, ...]} from lspci -vv."""
    functions = {}
    caps = None
    cap = None
    for line in text.splitlines():
        header = re.match(r"(?:[0-9a-f]{4}:)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ", line)
        if header:
            caps = functions.setdefault(tuple(int(p, 16) for p in header.groups()), [])
            cap = None
            continue
        if caps is None:
            continue
        found = re.match(r"\tCapabilities: \[([0-9a-f]{2,3})(?: v\d+)?\] (.*)$", line)
        if found:
            offset, body = int(found.group(1), 16), found.group(2)
            cap = None
            if offset >= 0x100 or body.startswith("<"):
                continue  # extended space, or the walk's own end marks
            cap = {"offset": offset, "id": None}
            unknown = re.match(r"#([0-9a-f]{2})", body)
            if unknown:
                cap["id"] = int(unknown.group(1), 16)
            for words, cap_id in LSPCI_NAMES:
                if body.startswith(words):
                    cap["id"] = cap_id
                    break
            if cap["id"] == 0x01:
                cap["version"] = re.match(r"Power Management version (\d+)", body).group(1)
            elif cap["id"] == 0x05:
                m = re.match(r"MSI: Enable([+-]) Count=(\d+)/(\d+) Maskable[+-] 64bit([+-])", body)
                cap.update(enabled=m.group(1) == "+", vectors=(m.group(2), m.group(3)), wide=m.group(4) == "+")
            elif cap["id"] == 0x11:
                m = re.match(r"MSI-X: Enable([+-]) Count=(\d+)", body)
                cap.update(enabled=m.group(1) == "+", entries=m.group(2))
            elif cap["id"] == 0x10:
                m = re.match(r"Express \(v(\d+)\) (.*?)(?: \(Slot[+-]\))?(?:, (?:MSI|IntMsgNum) .*)?$", body)
                cap.update(version=m.group(1), type=LSPCI_TYPES.get(m.group(2), m.group(2)), link=None,
                           capable=None, speeds=None)
            caps.append(cap)
            continue
        if cap is None or not line.startswith("\t\t"):
            if not line.startswith("\t\t"):
                cap = None
            continue
        sub = line.strip()
        if cap["id"] == 0x01:
            m = re.match(r"Status: (D0|D1|D2|D3hot) ", sub)
            if m:
                cap["state"] = m.group(1)
        elif cap["id"] == 0x11:
            m = re.match(r"(Vector table|PBA): BAR=(\d) offset=([0-9a-f]{8})", sub)
            if m:
                cap["table" if m.group(1) == "Vector table" else "pba"] = (m.group(2), m.group(3).upper())
        elif cap["id"] == 0x10:
            m = re.match(r"LnkCap:\s+Port #\d+, Speed (\S+?)(?:GT/s)?, Width x(\d+)", sub)
            if m:
                cap["capable"] = (speed(m.group(1)), m.group(2))
            m = re.match(r"LnkSta:\s+Speed (\S+?)(?:GT/s)?(?: \([^)]*\))?, Width x(\d+)", sub)
            if m:
                cap["link"] = (speed(m.group(1)), m.group(2))
            m = re.match(r"LnkCap2: Supported Link Speeds: (?:[\d.]+-)?([\d.]+)GT/s", sub)
            if m:
                cap["speeds"] = m.group(1)
    for caps in functions.values():
        for cap in caps:
            # Where link capabilities 2 lists the speeds, its highest is the
            # capable speed.
            if cap["id"] == 0x10 and cap["capable"] is not None and cap["speeds"] is not None:
                cap["capable"] = (cap["speeds"], cap["capable"][1])
    return functions


def parse_ferrolist(data):
    """The same from ferrolist's listing with CAPS (bytes as written)."""
    functions = {}
    for key, lines in peer_compare.listed_lines(data, CAPABILITY_LINE).items():
        caps = functions[key] = []
        for found in lines:
            cap = {"offset": int(found.group(1), 16), "id": int(found.group(2), 16)}
            body = found.group(3)
            if cap["id"] == 0x01:
                m = re.match(r"Power Management v(\d+) (D0|D1|D2|D3hot)$", body)
                cap.update(version=m.group(1), state=m.group(2)) if m else cap.update(bad=body)
            elif cap["id"] == 0x05:
                m = re.match(r"MSI (enabled|disabled)(, 64-bit)?, (\d+) of (\d+) vectors$", body)
                cap.update(enabled=m.group(1) == "enabled", wide=m.group(2) is not None,
                           vectors=(m.group(3), m.group(4))) if m else cap.update(bad=body)
            elif cap["id"] == 0x11:
                m = re.match(r"MSI-X (enabled|disabled), (\d+) entries, table BAR (\d) at ([0-9A-F]{8})h, "
                             r"PBA BAR (\d) at ([0-9A-F]{8})h$", body)
                cap.update(enabled=m.group(1) == "enabled", entries=m.group(2), table=(m.group(3), m.group(4)),
                           pba=(m.group(5), m.group(6))) if m else cap.update(bad=body)
            elif cap["id"] == 0x10:
                m = re.match(r"PCI Express v(\d+) (.*?)(?:, link (\S+) GT/s x(\d+)(?: below \S+ GT/s x\d+)?, "
                             r"capable (\S+) GT/s x(\d+))?$", body)
                if m:
                    cap.update(version=m.group(1), type=m.group(2),
                               link=(m.group(3), m.group(4)) if m.group(3) else None,
                               capable=(m.group(5), m.group(6)) if m.group(5) else None)
                else:
                    cap.update(bad=body)
            caps.append(cap)
    return functions


FIELDS = {0x01: ("version", "state"), 0x05: ("enabled", "wide", "vectors"),
          0x11: ("enabled", "entries", "table", "pba"), 0x10: ("version", "type", "link", "capable")}


def compare(ferrolist_out, lspci_text):
    """The differences, each one line; empty when they agree."""
    ours = parse_ferrolist(ferrolist_out)
    theirs = parse_lspci(lspci_text)
    failures = []
    for key in sorted(set(ours) | set(theirs)):
        where = "%02x:%02x.%x" % key
        if key not in ours or key not in theirs:
            failures.append(f"{where}: listed by {'lspci' if key in theirs else 'ferrolist'} only")
            continue
        a = [(c["offset"], c["id"]) for c in ours[key]]
        b = [(c["offset"], c["id"]) for c in theirs[key]]
        if a != b:
            failures.append(f"{where}: capabilities (offset, ID) ferrolist {a}, lspci {b}")
            continue
        for mine, peer in zip(ours[key], theirs[key]):
            if "bad" in mine:
                failures.append(f"{where} [{mine['offset']:02x}]: line not in the grammar: {mine['bad']!r}")
                continue
            for field in FIELDS.get(mine["id"], ()):
                if mine.get(field) != peer.get(field):
                    failures.append(f"{where} [{mine['offset']:02x}] {field}: ferrolist {mine.get(field)!r}, "
                                    f"lspci {peer.get(field)!r}")
    return failures


def summary(ferrolist_out):
    """How many functions and capabilities were compared."""
    return peer_compare.summary(parse_ferrolist, ferrolist_out)


def main():
    return peer_compare.main(compare, parse_ferrolist, "capabilities")


if __name__ == "__main__":
    sys.exit(main())
