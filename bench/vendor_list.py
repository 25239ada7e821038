"""The vendor list as the benchmarks need it, read independently of the
program: which functions it names, with which read limit, and which
identifiers it offers to the machine generator.

Two sources are understood:
  - the program's own list (Vendor.PCI, found by its signature line), read by
    the same line rules as the program: the names and read limits that the
    program will give each function follow from it;
  - the pci.ids database, only as a pool of identifiers for the generator
    until the program's list exists (every device named, no read limits).
"""
import benchlib  # noqa: F401  puts the list's form (tools/vendorlist) on the path
from list_format import LINE_LENGTH, SIGNATURE, has_signature  # noqa: F401  has_signature for the scripts

NAME_LENGTH = 70


class ListError(Exception):
    """A malformed number: the program would end with its message here."""


def _lines(data):
    """The list's lines from the signature on: cut at CR or LF (a CR LF pair
    is one line end), first 255 bytes kept, leading spaces removed."""
    start = data.find(SIGNATURE)
    if start < 0:
        return
    i = start
    n = len(data)
    while i < n:
        j = i
        while j < n and data[j] not in (0x0D, 0x0A):
            j += 1
        line = data[i:j][:LINE_LENGTH].lstrip(b" ")
        if j < n and data[j] == 0x0D and j + 1 < n and data[j + 1] == 0x0A:
            j += 1
        yield line
        i = j + 1


def _kind(line):
    return chr(line[0]) if line else ";"


def parse_number(line, highest=0xFFFF):
    """The number after the first "=": upper-case hex digits ended by "h",
    or decimal digits ended by a space or by the line's end."""
    eq = line.find(b"=")
    if eq < 0 or len(line) - (eq + 1) < 2:
        raise ListError(line)
    first = eq + 1
    last = len(line) - 1
    stop = first
    digits = b"0123456789ABCDEF"
    while stop < last and line[stop] in digits:
        stop += 1
    ender = line[stop:stop + 1]
    end = stop
    base = 10
    if ender.isdigit():
        end = stop + 1
    elif ender == b"h":
        if stop == first:
            raise ListError(line)
        base = 16
    elif ender != b" ":
        raise ListError(line)
    text = line[first:end].decode("ascii")
    try:
        value = int(text, base) if text else 0
    except ValueError:
        raise ListError(line) from None
    if value > highest:
        raise ListError(line)
    return value


def parse_name(line):
    w = 0
    while w + 1 < len(line) and line[w:w + 1] != b"W":
        w += 1
    if w + 1 >= len(line) or line[w + 1:w + 2] != b":":
        return b""
    return line[w + 2:].lstrip(b" ")


def parse_rev_range(line):
    lower = parse_number(line, 0xFF)
    dash = line.find(b"-")
    if dash < 0:
        return lower, lower
    return lower, parse_number(b"=" + line[dash + 1:], 0xFF)


class Entry:
    """One application of the list: vendor, vendor and device, or vendor,
    device and revision range, with the group's read limit in force."""

    __slots__ = ("level", "vendor", "vendor_name", "device", "revisions", "limit", "device_name")

    def __init__(self, level, vendor, vendor_name, device, revisions, limit, device_name):
        self.level = level
        self.vendor = vendor
        self.vendor_name = vendor_name
        self.device = device
        self.revisions = revisions
        self.limit = limit
        self.device_name = device_name


def entries(data):
    """Every application of the list's body, in list order."""
    lines = _lines(data)
    revision, checksum = 0xFF, 0xFFFF
    for line in lines:
        kind = _kind(line)
        if kind == "L":
            revision = parse_number(line, 0xFF)
        elif kind == "C":
            checksum = parse_number(line)
        if revision < 0xFF and checksum < 0xFFFF:
            break
    else:
        return
    out = []

    def nxt():
        return next(lines, None)

    def apply(entry):
        out.append(Entry(*entry))

    line = nxt()
    while line is not None:
        if _kind(line) == "V":
            vendor, vendor_name = parse_number(line), parse_name(line)
            level, device, revisions, limit, device_name = 1, 0xFFFF, (0, 0xFF), 0xFF, b""
            line = nxt()
            while line is not None and _kind(line) == "D":
                device = parse_number(line)
                pending = nxt()
                after = _kind(pending) if pending is not None else ""
                if after == "R":
                    line = pending
                    while line is not None and _kind(line) == "R":
                        revisions, device_name, level = parse_rev_range(line), parse_name(line), 3
                        line = nxt()
                        if line is not None and _kind(line) == "M":
                            limit = parse_number(line, 0xFF)
                            line = nxt()
                        apply((level, vendor, vendor_name, device, revisions, limit, device_name))
                    apply((level, vendor, vendor_name, device, revisions, limit, device_name))
                elif after == "M":
                    device_name, level = parse_name(line), 2
                    limit = parse_number(pending, 0xFF)
                    line = nxt()
                    apply((level, vendor, vendor_name, device, revisions, limit, device_name))
                else:
                    device_name, level = parse_name(line), 2
                    line = pending
                    apply((level, vendor, vendor_name, device, revisions, limit, device_name))
            apply((level, vendor, vendor_name, device, revisions, limit, device_name))
        # The line in hand is a closing line (consumed) or one outside a group.
        if line is None or line == b"END":
            break
        line = nxt()
    return out


def assign(data, functions):
    """Names and read limits the list gives to functions, a list of
    (vendor id, device id, revision id): one (vendor name, device name,
    read limit) per function, later entries winning."""
    result = [[b"", b"", 0] for _ in functions]
    for e in entries(data) or []:
        for i, (vendor, device, revision) in enumerate(functions):
            if vendor != e.vendor:
                continue
            result[i][0] = e.vendor_name[:NAME_LENGTH]
            if e.level == 1 or device != e.device:
                continue
            if e.level == 3 and not e.revisions[0] <= revision <= e.revisions[1]:
                continue
            result[i][1] = e.device_name[:NAME_LENGTH]
            result[i][2] = e.limit
    return [tuple(r) for r in result]


class Candidate:
    """An identifier the generator may give a function."""

    __slots__ = ("vendor", "device", "revision", "vendor_name", "device_name")

    def __init__(self, vendor, device, revision, vendor_name, device_name):
        self.vendor = vendor
        self.device = device
        self.revision = revision
        self.vendor_name = vendor_name
        self.device_name = device_name


def candidates(data):
    """(named devices, vendors without a named device) that the list offers.
    Named devices are checked against the whole list, so that the name and
    limit the generator expects are the ones the program will assign."""
    if not has_signature(data):
        return _pci_ids_candidates(data)
    named, vendors = [], {}
    seen = set()
    for e in entries(data):
        vendors.setdefault(e.vendor, e.vendor_name)
        if e.level == 1:
            continue
        revision = e.revisions[0] if e.level == 3 else 0
        key = (e.vendor, e.device, revision)
        if key in seen:
            continue
        seen.add(key)
        named.append(Candidate(e.vendor, e.device, revision, e.vendor_name, e.device_name))
    # Keep only those the whole list names in the end (a later group of the
    # same vendor may take a device's name away).
    final = assign(data, [(c.vendor, c.device, c.revision) for c in named])
    named = [c for c, (_, device_name, _) in zip(named, final) if device_name]
    with_devices = {c.vendor for c in named}
    bare = [(v, n) for v, n in vendors.items() if v not in with_devices]
    return named, bare


def _pci_ids_candidates(data):
    named, bare = [], []
    vendor, vendor_name, has_devices = None, b"", False
    for raw in data.splitlines():
        if not raw or raw.startswith(b"#"):
            continue
        if raw.startswith(b"C "):
            break  # the class list follows the vendors
        if raw[0:1] not in (b"\t",):
            if vendor is not None and not has_devices:
                bare.append((vendor, vendor_name))
            vendor, vendor_name, has_devices = int(raw[:4], 16), raw[4:].strip(), False
        elif raw[1:2] != b"\t" and vendor is not None:
            has_devices = True
            named.append(Candidate(vendor, int(raw[1:5], 16), 0, vendor_name, raw[5:].strip()))
    return named, bare
