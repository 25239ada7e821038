#!/usr/bin/env python3
"""Compares the extended capability lines of `ferrolist ALL EXT` with
`lspci -vv` on the same machine: for every function, the extended
capabilities' offsets, IDs (where lspci names them) and versions in order,
AER's set uncorrectable and correctable status bits, and serial numbers.

  ext_compare.py FERROLIST_OUTPUT LSPCI_VV_OUTPUT

Exit status 0 when they agree; otherwise each difference on one line."""
import re
import sys

import peer_compare  # what both comparisons share

# A capability line of the listing: offset, ID and the rest.
EXTENDED_LINE = r"  \[([0-9A-F]{3})h\] ([0-9A-F]{4})h (.*?) v(\d+)(?: (.*))?$"


# lspci's words for the extended capability IDs; a name it gives that is not
# here is compared by offset and version alone.
LSPCI_NAMES = [
    ("Advanced Error Reporting", 0x0001), ("Device Serial Number", 0x0003), ("Power Budgeting", 0x0004),
    ("Root Complex Link", 0x0005), ("Root Complex Internal Link", 0x0006),
    ("Root Complex Event Collector", 0x0007), ("Multi-Function Virtual Channel", 0x0008),
    ("Root Complex Register Block", 0x000A), ("Vendor Specific Information", 0x000B),
    ("Access Control Services", 0x000D), ("Alternative Routing-ID Interpretation", 0x000E),
    ("Address Translation Service", 0x000F), ("Single Root I/O Virtualization", 0x0010),
    ("Multicast", 0x0012), ("Page Request Interface", 0x0013), ("Physical Resizable BAR", 0x0015),
    ("Latency Tolerance Reporting", 0x0018), ("Secondary PCI Express", 0x0019),
    ("Process Address Space ID", 0x001B), ("Downstream Port Containment", 0x001D),
    ("L1 PM Substates", 0x001E), ("Precision Time Measurement", 0x001F),
    ("Designated Vendor-Specific", 0x0023), ("Data Object Exchange", 0x002E),
]


def bits(text):
    """The names lspci marks with + in a status line."""
    return sorted(word[:-1] for word in text.split() if word.endswith("+"))


def parse_lspci(text):
    """{(bus, device, function): [extended capability dict, ...]}."""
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
        found = re.match(r"\tCapabilities: \[([0-9a-f]{3}) v(\d+)\] (.*)$", line)
        if found:
            cap = None
            body = found.group(3)
            if body.startswith("<"):
                continue  # the walk's own end marks
            cap = {"offset": int(found.group(1), 16), "version": int(found.group(2)), "id": None}
            unknown = re.match(r"Extended Capability ID 0x([0-9a-f]+)", body)
            if unknown:
                cap["id"] = int(unknown.group(1), 16)
            if body.startswith("Virtual Channel"):
                cap["id"] = (0x0002, 0x0009)
            for words, cap_id in LSPCI_NAMES:
                if body.startswith(words):
                    cap["id"] = cap_id
            serial = re.match(r"Device Serial Number ([0-9a-f-]{23})$", body)
            if serial:
                cap["serial"] = serial.group(1)
            caps.append(cap)
            continue
        if not line.startswith("\t\t"):
            cap = None
        if cap is None:
            continue
        sub = line.strip()
        m = re.match(r"(UESta|CESta):\s+(.*)$", sub)
        if m and cap["id"] == 0x0001:
            cap["uncorrectable" if m.group(1) == "UESta" else "correctable"] = bits(m.group(2))
    return functions


def parse_ferrolist(data):
    """The same from ferrolist's listing with EXT (bytes as written)."""
    functions = {}
    for key, lines in peer_compare.listed_lines(data, EXTENDED_LINE).items():
        caps = functions[key] = []
        for found in lines:
            cap = {"offset": int(found.group(1), 16), "id": int(found.group(2), 16), "version": int(found.group(4))}
            body = found.group(5) or ""
            if cap["id"] == 0x0001:
                cap["uncorrectable"], cap["correctable"] = [], []
                if body != "no errors logged":
                    for part in body.split(", "):
                        kind, _, names = part.partition(" ")
                        if kind not in ("uncorrectable", "correctable"):
                            cap["bad"] = body
                            break
                        # lspci leaves the bits it does not name out of its line.
                        cap[kind] = sorted(n for n in names.split() if n != "bit" and not n.isdigit())
            elif cap["id"] == 0x0003:
                cap["serial"] = body
            caps.append(cap)
    return functions


def compare(ferrolist_out, lspci_text):
    """The differences, each one line; empty when they agree."""
    ours = parse_ferrolist(ferrolist_out)
    theirs = parse_lspci(lspci_text)
    failures = []
    for key in sorted(set(ours) | set(theirs)):
        where = "%02x:%02x.%x" % key
        if key not in ours or key not in theirs:
            if key not in ours:
                failures.append(f"{where}: listed by lspci only")
            continue
        a = [(c["offset"], c["version"]) for c in ours[key]]
        b = [(c["offset"], c["version"]) for c in theirs[key]]
        if a != b:
            failures.append(f"{where}: extended capabilities (offset, version) ferrolist {a}, lspci {b}")
            continue
        for mine, peer in zip(ours[key], theirs[key]):
            at = f"{where} [{mine['offset']:03x}]"
            if "bad" in mine:
                failures.append(f"{at}: line not in the grammar: {mine['bad']!r}")
                continue
            ids = peer["id"] if isinstance(peer["id"], tuple) else (peer["id"],)
            if peer["id"] is not None and mine["id"] not in ids:
                failures.append(f"{at} ID: ferrolist {mine['id']:04x}, lspci {peer['id']}")
            for field in ("uncorrectable", "correctable", "serial"):
                if field in peer and mine.get(field) != peer.get(field):
                    failures.append(f"{at} {field}: ferrolist {mine.get(field)!r}, lspci {peer.get(field)!r}")
    return failures


def summary(ferrolist_out):
    """How many functions and extended capabilities were compared."""
    return peer_compare.summary(parse_ferrolist, ferrolist_out)


def main():
    return peer_compare.main(compare, parse_ferrolist, "extended capabilities")


if __name__ == "__main__":
    sys.exit(main())
