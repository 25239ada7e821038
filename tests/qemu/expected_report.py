"""What ferrolist must print for a set of functions, built from their register
bytes alone: the listing with its pager prompts and the dump file, as bytes
in code page 437 with CR LF line ends.

A function is given as a Function: its bus, device and function number, its
configuration image (256 bytes, as the program holds it after the capture)
and the vendor and device names the vendor list gave it (bytes, possibly
empty).
"""
from dataclasses import dataclass

CRLF = b"\r\n"
PROMPT = b"Weiter: Taste dr\x81cken... "
PROMPT_ERASE = b"\x08" * len(PROMPT)
# The driver has printed four lines on the cleared screen when the listing
# starts; the pager stops when the count reaches this.
LINES_BEFORE_LISTING = 4
PAGE_LINES = 23


@dataclass
class Function:
    bus: int
    device: int
    function: int
    image: bytes
    vendor_name: bytes = b""
    device_name: bytes = b""

    @property
    def vendor_id(self):
        return self.image[0] | self.image[1] << 8

    @property
    def device_id(self):
        return self.image[2] | self.image[3] << 8

    def address(self):
        return f"{self.bus:02x}:{self.device:02x}.{self.function:x}"


def hex_byte(value):
    return b"%02X" % value


def interrupt_part(pin, line):
    if pin == 0:
        return b" No PCI-INT"
    if pin <= 4:
        letter = b"ABCD"[pin - 1:pin]
        wiring = b"IRQ %d" % line if line <= 15 else b"%d, NC" % line
        return b" INT " + letter + b"=" + wiring
    return b" IP=" + hex_byte(pin) + b"h IL=" + hex_byte(line) + b"h"


def summary_lines(f):
    """The counted lines of one function: line 1, the routing error line when
    there is one, and line 2, each without its line end."""
    image = f.image
    line1 = b"%02X %X Vendor=" % (f.device, f.function)
    if f.vendor_name:
        line1 += f.vendor_name + b" " * max(0, 52 - len(f.vendor_name))
    else:
        line1 += b"%04Xh -- unknown vendor" % f.vendor_id + b" " * 18
    pin, line = image[0x3D], image[0x3C]
    lines = [line1 + interrupt_part(pin, line)]
    if 1 <= pin <= 4 and line == 0:
        lines.append(b"    IRQ routing Error, check setup")
    line2 = b"     Device="
    if f.device_name:
        line2 += f.device_name + b"," + b" " * max(0, 51 - len(f.device_name))
    else:
        line2 += b"%04Xh -- unknown device," % f.device_id
    lines.append(line2 + b" Rev=" + hex_byte(image[8]) + b"h")
    return lines


def listing(functions):
    """The listing as written with output redirected: every line with its
    line end, the pager's prompt and its erasure where a page is full (no
    key is waited for then, so nothing else shows of the pause)."""
    out = bytearray()
    counter = LINES_BEFORE_LISTING

    def counted(line):
        nonlocal counter
        out.extend(line + CRLF)
        counter += 1
        if counter >= PAGE_LINES:
            out.extend(PROMPT + PROMPT_ERASE)
            counter = 0

    last_bus = -1
    for f in functions:
        if f.bus > last_bus:
            last_bus = f.bus
            counted(b"Bus Nr. " + hex_byte(f.bus) + b"h")
        for line in summary_lines(f):
            counted(line)
    return bytes(out)


def dump_file(functions):
    out = bytearray()
    for f in functions:
        lines = [b"Bus=" + hex_byte(f.bus) + b"h, Device=" + hex_byte(f.device) + b"h, Function=%Xh" % f.function,
                 b"Vendor=%04X" % f.vendor_id]
        if f.vendor_name:
            lines.append(b"  " + f.vendor_name)
        lines.append(b"Device=%04X" % f.device_id)
        if f.device_name:
            lines.append(b"  " + f.device_name)
        lines.append(b"")
        for row in range(32):
            lines.append(b"  ".join(b"%02X = %02X" % (k, f.image[k]) for k in range(8 * row, 8 * row + 8)))
        lines += [b"", b""]
        out.extend(b"".join(line + CRLF for line in lines))
    return bytes(out)


def parse_dump_file(data):
    """Reads a dump file back into Functions; raises ValueError naming the
    line that does not fit the format."""
    lines = data.split(CRLF)
    if lines and lines[-1] == b"":
        lines.pop()
    functions = []
    at = 0

    def take(what):
        nonlocal at
        if at >= len(lines):
            raise ValueError(f"the dump ends where {what} should follow")
        at += 1
        return lines[at - 1]

    def fail(what, line):
        raise ValueError(f"dump line {at}: {what} expected, found {line[:80]!r}")

    while at < len(lines):
        head = take("a block")
        fields = head.split(b", ")
        if (len(fields) != 3 or not fields[0].startswith(b"Bus=") or not fields[1].startswith(b"Device=") or
                not fields[2].startswith(b"Function=")):
            fail("a Bus=..h, Device=..h, Function=.h line", head)
        try:
            bus = int(fields[0][4:-1], 16)
            device = int(fields[1][7:-1], 16)
            function = int(fields[2][9:-1], 16)
        except ValueError:
            fail("a Bus=..h, Device=..h, Function=.h line", head)
        line = take("the Vendor line")
        if not line.startswith(b"Vendor="):
            fail("a Vendor= line", line)
        vendor_name = b""
        line = take("the Device line")
        if line.startswith(b"  "):
            vendor_name = line[2:]
            line = take("the Device line")
        if not line.startswith(b"Device="):
            fail("a Device= line", line)
        device_name = b""
        line = take("an empty line")
        if line.startswith(b"  "):
            device_name = line[2:]
            line = take("an empty line")
        if line != b"":
            fail("an empty line", line)
        image = bytearray(256)
        for row in range(32):
            line = take("a row of bytes")
            items = line.split(b"  ")
            if len(items) != 8:
                fail("a row of eight items", line)
            for k, item in enumerate(items):
                offset = 8 * row + k
                if len(item) != 7 or item[2:5] != b" = " or item[:2] != b"%02X" % offset:
                    fail(f"the item of offset {offset:02X}", line)
                try:
                    image[offset] = int(item[5:], 16)
                except ValueError:
                    fail(f"the item of offset {offset:02X}", line)
        functions.append(Function(bus, device, function, bytes(image), vendor_name, device_name))
        for _ in range(2):
            line = take("an empty line")
            if line != b"":
                fail("an empty line", line)
    return functions
