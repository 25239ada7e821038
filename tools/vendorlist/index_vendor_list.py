#!/usr/bin/env python3
"""Appends to a vendor list the index that lets the program read only the
parts of the list that name its functions.

    index_vendor_list.py LIST OUTPUT      OUTPUT: the list, then its index
    index_vendor_list.py --batch DIR      every DIR/*.pci, as DIR/*.idx, or
                                          DIR/*.fault with the reason

The list is checked first, every line and every number as the program reads
them, and must have the form that tools/vendorlist/make_vendor_list.py gives
it: CR LF line ends and nothing else that ends a line, lines of at most 255
bytes, the header (LREV and CSUM), then vendor groups in ascending order of
vendor ID, each closed by a comment line, every DEVICE line followed by a
comment, DEVICE, MAX or REV line, and END as the last line. A list with a
fault, or in another form, gets no index (exit status 1, the line named):
the program then reads it whole, as it reads any list. So a part of the list
that the index lets the program pass over holds nothing that the reading of
the whole list would have stopped at.

The index, after the END line's CR LF; numbers little-endian, offsets from
the list's first byte (its signature):

  spans     one record of 20 bytes per span. A span is a run of whole lines
            of the body of at most 1,024 bytes: one or more whole vendor
            groups, or the start of a large group (its VENDOR line and the
            first device entries), or more entries of that group.
              0  u32  offset of the span's first line
              4  u16  length in bytes, bit 15 set when the span begins with
                      a VENDOR line
              6  u16  lowest vendor ID of the span
              8  u16  highest vendor ID of the span
             10  u16  lowest device ID of the span's DEVICE lines (FFFFh
                      when it has none)
             12  u16  highest device ID (0 when it has none)
             14  u16  checksum of the span's bytes
             16  u8   the read limit in force where the span begins
             17  u8   0
             18  u16  checksum of the record's bytes 0 to 17
  trailer   26 bytes, the file's last:
              0  u32  the list's length, up to and including END's CR LF
              4  u32  the index's length, spans and trailer
              8  u32  offset of the body, the line after the header (the
                      header, from the signature on, holds at most 1,024
                      bytes)
             12  u16  number of spans
             14  u16  checksum of the header's bytes
             16  u16  checksum of the trailer's bytes 0 to 15
             18  8    INDEX_SIGNATURE

Checksum: 16 bits: the bytes' sum (low) and the sum of those sums (high),
each modulo 65536, high XOR low shifted left by eight.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from list_format import LINE_END, LINE_LENGTH, SIGNATURE  # noqa: E402

INDEX_SIGNATURE = b"\x1aFLINDEX"
SPAN_LIMIT = 1024
RECORD = struct.Struct("<IHHHHHHBBH")
TRAILER = struct.Struct("<IIIHHH8s")
STARTS_GROUP = 0x8000


class ListFault(Exception):
    def __init__(self, number, message):
        super().__init__(f"line {number}: {message}")


def checksum(data):
    low = high = 0
    for byte in data:
        low = (low + byte) & 0xFFFF
        high = (high + low) & 0xFFFF
    return high ^ ((low << 8) & 0xFFFF)


# ---- numbers as the program reads them ----

HEX = b"0123456789ABCDEF"


def read_number(text, first, highest):
    """The value of the number that begins at text[first], or None when it is
    malformed: the program's rules (hexadecimal digits ended by "h", decimal
    ones ended by a space or the line's end)."""
    if len(text) < first or len(text) - first < 2:
        return None
    last = len(text) - 1
    at = first
    digits = bytearray()
    while at < last and text[at] in HEX:
        digits.append(text[at])
        at += 1
    ender = text[at]
    if ender == ord("h"):
        if not digits:
            return None
        value = int(digits, 16)
        return value if value <= highest else None
    if ord("0") <= ender <= ord("9"):
        digits.append(ender)
    elif ender != ord(" "):
        return None
    if any(d >= ord("A") for d in digits):
        return None
    value = int(digits) if digits else 0
    return value if value <= highest else None


def line_number(text, highest, number):
    equals = text.find(b"=")
    value = None if equals < 0 else read_number(text, equals + 1, highest)
    if value is None:
        raise ListFault(number, f"malformed number in {text!r}")
    return value


def rev_range(text, number):
    lower = line_number(text, 0xFF, number)
    dash = text.find(b"-")
    if dash < 0:
        return lower, lower
    upper = read_number(text, dash + 1, 0xFF)
    if upper is None:
        raise ListFault(number, f"malformed upper bound in {text!r}")
    return lower, upper


# ---- the list ----

class Line:
    def __init__(self, number, offset, raw):
        self.number = number
        self.offset = offset
        self.size = len(raw) + len(LINE_END)
        self.text = raw.lstrip(b" ")
        self.kind = self.text[:1] or b";"


def split_lines(data):
    if not data.startswith(SIGNATURE):
        raise ListFault(1, "the list does not begin with its signature")
    if not data.endswith(LINE_END):
        raise ListFault(data.count(LINE_END) + 1, "the last line has no CR LF")
    lines = []
    offset = 0
    for number, raw in enumerate(data[:-len(LINE_END)].split(LINE_END), 1):
        if b"\r" in raw or b"\n" in raw:
            raise ListFault(number, "a CR or LF that is not part of a CR LF")
        if len(raw) > LINE_LENGTH:
            raise ListFault(number, f"longer than {LINE_LENGTH} bytes")
        lines.append(Line(number, offset, raw))
        offset += len(raw) + len(LINE_END)
    return lines


class Entry:
    """A device entry: its lines, its device ID and the limit in force where
    it begins."""

    def __init__(self, first, device, limit):
        self.lines = [first]
        self.device = device
        self.limit = limit


class Group:
    def __init__(self, vendor, line):
        self.vendor = vendor
        self.head = [line]   # the VENDOR line
        self.entries = []
        self.tail = []       # the closing line and the comment lines after it


def parse(lines):
    """The body's groups and the offset of the body, or ListFault."""
    i = 0
    revision, checksum_value = 0xFF, 0xFFFF
    while True:
        if i >= len(lines):
            raise ListFault(len(lines), "the data end in the header")
        line = lines[i]
        i += 1
        if line.kind == b"L":
            revision = line_number(line.text, 0xFF, line.number)
        elif line.kind == b"C":
            checksum_value = line_number(line.text, 0xFFFF, line.number)
        if revision < 0xFF and checksum_value < 0xFFFF:
            break
    body = lines[i].offset if i < len(lines) else None
    if body is None or body > SPAN_LIMIT:
        raise ListFault(lines[i - 1].number, f"a header of more than {SPAN_LIMIT} bytes")
    groups = []
    previous = -1
    while True:
        if i >= len(lines):
            raise ListFault(len(lines), "no END line")
        line = lines[i]
        i += 1
        if line.text == b"END":
            if i != len(lines):
                raise ListFault(line.number, "lines after END")
            return groups, body
        if line.kind == b";":
            if groups:
                groups[-1].tail.append(line)
            continue
        if line.kind != b"V":
            raise ListFault(line.number, "a line outside a vendor group that is neither a comment nor END")
        vendor = line_number(line.text, 0xFFFF, line.number)
        if vendor <= previous:
            raise ListFault(line.number, "vendor IDs not in ascending order")
        previous = vendor
        group = Group(vendor, line)
        groups.append(group)
        limit = 0xFF
        line = lines[i] if i < len(lines) else None
        while line is not None and line.kind == b"D":
            entry = Entry(line, line_number(line.text, 0xFFFF, line.number), limit)
            group.entries.append(entry)
            i += 1
            pending = lines[i] if i < len(lines) else None
            if pending is None:
                raise ListFault(line.number, "the data end in a group")
            if pending.kind == b"R":
                while i < len(lines) and lines[i].kind == b"R":
                    rev_range(lines[i].text, lines[i].number)
                    entry.lines.append(lines[i])
                    i += 1
                    if i < len(lines) and lines[i].kind == b"M":
                        limit = line_number(lines[i].text, 0xFF, lines[i].number)
                        entry.lines.append(lines[i])
                        i += 1
            elif pending.kind == b"M":
                limit = line_number(pending.text, 0xFF, pending.number)
                entry.lines.append(pending)
                i += 1
            elif pending.kind not in (b";", b"D"):
                raise ListFault(pending.number, "a DEVICE line followed by a line of another kind")
            line = lines[i] if i < len(lines) else None
        if line is None or line.kind != b";" or line.text == b"END":
            raise ListFault(line.number if line else len(lines), "a vendor group not closed by a comment line")
        group.tail.append(line)
        i += 1


def size_of(lines):
    return sum(line.size for line in lines)


class Span:
    def __init__(self, first, starts_group, limit):
        self.lines = []
        self.starts_group = starts_group
        self.vendors = []
        self.devices = []
        self.limit = limit
        self.first = first

    def add(self, lines, vendor=None, devices=()):
        self.lines += lines
        if vendor is not None:
            self.vendors.append(vendor)
        self.devices += devices


def spans_of(groups):
    spans = []
    current = None
    for group in groups:
        whole = group.head + [line for entry in group.entries for line in entry.lines] + group.tail
        if size_of(whole) <= SPAN_LIMIT:
            if current is None or size_of(current.lines) + size_of(whole) > SPAN_LIMIT:
                current = Span(whole[0], True, 0xFF)
                spans.append(current)
            current.add(whole, group.vendor, [entry.device for entry in group.entries])
            continue
        # A large group: its own spans, each of whole entries.
        current = Span(group.head[0], True, 0xFF)
        current.add(group.head, group.vendor)
        spans.append(current)
        for entry in group.entries:
            if size_of(entry.lines) > SPAN_LIMIT:
                raise ListFault(entry.lines[0].number, f"a device entry of more than {SPAN_LIMIT} bytes")
            if size_of(current.lines) + size_of(entry.lines) > SPAN_LIMIT:
                current = Span(entry.lines[0], False, entry.limit)
                current.vendors.append(group.vendor)
                spans.append(current)
            current.add(entry.lines, None, [entry.device])
        if size_of(current.lines) + size_of(group.tail) > SPAN_LIMIT:
            current = Span(group.tail[0], False, 0xFF)
            current.vendors.append(group.vendor)
            spans.append(current)
        current.add(group.tail)
        current = None
    return spans


def make_index(data):
    """The index of the list data (bytes from its signature through END's
    CR LF), or ListFault."""
    lines = split_lines(data)
    groups, body = parse(lines)
    records = bytearray()
    spans = spans_of(groups)
    for span in spans:
        start = span.lines[0].offset
        length = size_of(span.lines)
        low, high = (min(span.devices), max(span.devices)) if span.devices else (0xFFFF, 0)
        fields = (start, length | (STARTS_GROUP if span.starts_group else 0), min(span.vendors), max(span.vendors), low,
                  high, checksum(data[start:start + length]), span.limit, 0)
        head = RECORD.pack(*fields, 0)[:-2]
        records += head + struct.pack("<H", checksum(head))
    index_length = len(records) + TRAILER.size
    head = struct.pack("<IIIHH", len(data), index_length, body, len(spans), checksum(data[:body]))
    trailer = head + struct.pack("<H", checksum(head)) + INDEX_SIGNATURE
    return bytes(records) + trailer


def main(argv):
    if len(argv) == 2 and argv[0] == "--batch":
        for name in sorted(os.listdir(argv[1])):
            if not name.endswith(".pci"):
                continue
            path = os.path.join(argv[1], name)
            with open(path, "rb") as f:
                data = f.read()
            stem = path[:-len(".pci")]
            try:
                indexed = data + make_index(data)
            except ListFault as fault:
                with open(stem + ".fault", "w", encoding="utf-8") as f:
                    f.write(str(fault) + "\n")
                continue
            with open(stem + ".idx", "wb") as f:
                f.write(indexed)
        return 0
    if len(argv) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    with open(argv[0], "rb") as f:
        data = f.read()
    try:
        index = make_index(data)
    except ListFault as fault:
        print(f"index_vendor_list: {argv[0]}: {fault}: no index for a list with a fault", file=sys.stderr)
        return 1
    with open(argv[1] + ".part", "wb") as f:
        f.write(data + index)
    os.replace(argv[1] + ".part", argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
