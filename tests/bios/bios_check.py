#!/usr/bin/env python3
"""The IRQ report's routing table against biosdecode (Debian's dmidecode
package) on the same bytes.

  bios_check.py made-up --sim SIM --source DIR --work DIR
      a table of small made-up BIOS areas (no table, two tables, a bad
      checksum, entries for bridged buses, exclusive IRQs, a size that is
      not a multiple of 16, a table running past FFFFFh, ...): for each,
      which tables the report decodes and which it refuses, and every field
      of every table both decode equal to biosdecode's
  bios_check.py real --sim SIM --source DIR --work DIR
      the SeaBIOS areas of QEMU's PC and Q35 machines bundled in
      data/bios/ and the Bochs BIOS's ROM (/usr/share/bochs/BIOS-bochs-latest,
      package bochsbios), each decoded equal to biosdecode; on the PC and
      Q35 captures each function's pin tied to the entry of its bus and
      device, with that entry's link and IRQs, and the router named or
      reported as not found among the listed functions; and the area the
      Bochs BIOS leaves on its i440BX (data/bios/bochs-i440bx.bin, as the
      dos-bochs test's loader logged it), whose table the BIOS rewrites at
      start with a wrong checksum: both refuse it
  bios_check.py capture --machine pc|q35 --output FILE
      remakes a bundled area: boots QEMU with the card set of the QEMU
      tests and no disk, and saves F0000h-FFFFFh through the QEMU monitor
      (pmemsave) once the BIOS has set up its tables

biosdecode reads a memory device: it seeks to the physical address F0000h
in the file, so each area is given to it as a 1 MB image of low memory.
ferrolist-sim gets the same image (--bios takes 1 MB images) and, for the
real areas, the 64 KB area as well. Exit status 0 when every check holds.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from qemu_devices import DEVICES  # noqa: E402

AREA = 0x10000
LOW_MEMORY = 0x100000
BIOSDECODE = "biosdecode"
BOCHS_ROM = "/usr/share/bochs/BIOS-bochs-latest"
TIMEOUT = 60

# ---- made-up areas ----

def entry(bus, device, pins, slot=0):
    """One 16-byte slot entry; pins: up to four (link, bitmap)."""
    pins = list(pins) + [(0, 0)] * (4 - len(pins))
    data = bytes([bus, device << 3])
    for link, bitmap in pins:
        data += struct.pack("<BH", link, bitmap)
    return data + bytes([slot, 0])


def table(entries, router=(0, 1, 0), exclusive=0, compatible=(0x8086, 0x122E), miniport=0, version=(1, 0),
          size=None, checksum=True, pad=b""):
    """A routing table: header, entries and pad bytes; size defaults to
    the bytes given, and the checksum byte (offset 31) makes them add up
    to 0 unless checksum is False."""
    body = b"".join(entries) + pad
    total = 32 + len(body) if size is None else size
    header = bytearray(b"$PIR" + bytes([version[1], version[0]]) + struct.pack("<H", total) +
                       bytes([router[0], router[1] << 3 | router[2]]) + struct.pack("<H", exclusive) +
                       struct.pack("<HH", *compatible) + struct.pack("<I", miniport) + bytes(12))
    data = bytearray(header + body)
    summed = data[:total] if total <= len(data) else data
    data[31] = (-sum(summed[:31] + summed[32:])) & 0xFF
    if not checksum:
        data[31] = (data[31] + 1) & 0xFF
    return bytes(data)


def area(*placed):
    """A 64 KB area of filler bytes (never a signature) with each (offset,
    bytes) placed."""
    data = bytearray((i * 7 + 3) & 0xFF for i in range(AREA))
    for offset, block in placed:
        data[offset:offset + len(block)] = block[:AREA - offset]
    return bytes(data)


ALL_IRQS = 0xDEF8  # 3,4,5,6,7,9,10,11,12,14,15
ONE = table([entry(0, 1, [(0x60, ALL_IRQS), (0x61, ALL_IRQS), (0x62, ALL_IRQS), (0x63, ALL_IRQS)]),
             entry(0, 2, [(0x61, ALL_IRQS), (0x62, ALL_IRQS)], slot=1)])
OTHER = table([entry(0, 9, [(0x01, 0x0C00)], slot=3)], router=(0, 7, 0), compatible=(0x1106, 0x0586))
BRIDGED = table([entry(0, 1, [(0x60, ALL_IRQS)]),
                 entry(1, 0, [(0x60, 0x0600), (0x61, 0x0600), (0x62, 0x0600), (0x63, 0x0600)], slot=4),
                 entry(1, 5, [(0x61, 0x0600), (0, 0), (0x63, 0x0600)], slot=5),
                 entry(2, 0x1F, [(0, 0), (0xF1, 0x8000)], slot=6)])
EXCLUSIVE = table([entry(0, 3, [(0x60, 0x0E00), (0x61, 0)], slot=2)], exclusive=0x0E00, compatible=(0, 0),
                  miniport=0x12345678)
NOT_WHOLE = table([entry(0, 1, [(0x60, ALL_IRQS)])], pad=b"\0" * 8)  # 56 bytes
TOO_SMALL = table([], size=16)
VERSION_2 = table([entry(0, 1, [(0x60, ALL_IRQS)])], version=(2, 0))

# (name, area, the report's table lines from "at F" on, in order, or a
# single line for no table; which of the tables placed the report decodes,
# which biosdecode decodes)
MADE_UP = [
    ("no_table", area(), ["No PCI IRQ routing table"], [], []),
    ("one_table", area((0x5C80, ONE)), ["5C80h: version 1.0, 64 bytes, checksum correct"], [ONE], [ONE]),
    ("two_tables", area((0x1000, ONE), (0xE000, OTHER)),
     ["1000h: version 1.0, 64 bytes, checksum correct", "E000h: version 1.0, 48 bytes, checksum correct"],
     [ONE, OTHER], [ONE, OTHER]),
    ("bad_checksum", area((0x5C80, table([entry(0, 1, [(0x60, ALL_IRQS)])], checksum=False))),
     ["5C80h: version 1.0, 48 bytes, checksum wrong, not decoded"], [], []),
    ("bad_then_good", area((0x2000, table([entry(0, 1, [(0x60, 8)])], checksum=False)), (0x2040, OTHER)),
     ["2000h: version 1.0, 48 bytes, checksum wrong, not decoded", "2040h: version 1.0, 48 bytes, checksum correct"],
     [OTHER], [OTHER]),
    ("bridged_buses", area((0x0100, BRIDGED)), ["0100h: version 1.0, 96 bytes, checksum correct"], [BRIDGED],
     [BRIDGED]),
    ("exclusive_irqs", area((0xA000, EXCLUSIVE)), ["A000h: version 1.0, 48 bytes, checksum correct"], [EXCLUSIVE],
     [EXCLUSIVE]),
    # biosdecode decodes the whole entries of a size that is not a multiple
    # of 16; the report refuses the table.
    ("size_not_whole_entries", area((0x3000, NOT_WHOLE)),
     ["3000h: version 1.0, 56 bytes, size not a multiple of 16, not decoded"], [], [NOT_WHOLE]),
    ("size_below_header", area((0x3000, TOO_SMALL)),
     ["3000h: version 1.0, 16 bytes, size below 32, not decoded"], [], []),
    # The header fits, its entries run past FFFFFh: neither decodes it.
    ("past_the_end", area((0xFFD0, table([entry(0, 1, [(0x60, 8)])] * 2))),
     ["FFD0h: version 1.0, 64 bytes, runs past FFFFFh, not decoded"], [], []),
    ("past_the_end_header", area((0xFFF0, ONE[:16])),
     ["FFF0h: version 1.0, 64 bytes, runs past FFFFFh, not decoded"], [], []),
    # biosdecode decodes any version; the report only 1.0.
    ("version_2", area((0x4000, VERSION_2)), ["4000h: version 2.0, 48 bytes, not version 1.0, not decoded"], [],
     [VERSION_2]),
    ("unaligned_signature", area((0x4008, ONE)), ["No PCI IRQ routing table"], [], []),
]

# ---- the two decodes ----

IRQ_LIST = r"(none|\d+(?:,\d+)*)"
TABLE_LINE = re.compile(r"^PCI IRQ routing table at F(.*)$")
ROUTER = re.compile(r"router ([0-9A-F]{2}):([0-9A-F]{2})\.([0-7])")
COMPATIBLE = re.compile(r"compatible router ([0-9A-F]{4}):([0-9A-F]{4})h")
MINIPORT = re.compile(r"miniport data ([0-9A-F]{8})h")
EXCLUSIVE_LINE = re.compile(r"exclusive IRQs " + IRQ_LIST + r"$")
SLOT = re.compile(r"^  ([0-9A-F]{2}):([0-9A-F]{2}) (?:slot (\d+)|(on-board))((?: INT[A-D]=[0-9A-F]{2}h:"
                  r"(?:none|\d+(?:,\d+)*))*)$")
PIN = re.compile(r" INT([A-D])=([0-9A-F]{2})h:" + IRQ_LIST)


def irqs(text):
    text = text.strip()
    return () if text in ("none", "None", "") else tuple(int(n) for n in re.split(r"[ ,]+", text.strip()))


def new_table():
    return {"router": None, "exclusive": None, "compatible": None, "miniport": None, "entries": []}


def parse_report(text):
    """The report's table lines (from "at F" on) and the decoded tables."""
    lines, tables = [], []
    current = None
    for line in text.split("\r\n"):
        match = TABLE_LINE.match(line)
        if match:
            lines.append(match.group(1))
            current = new_table() if match.group(1).endswith("checksum correct") else None
            if current is not None:
                tables.append(current)
            continue
        if line in ("No PCI IRQ routing table", "No BIOS area"):
            lines.append(line)
            continue
        if current is None:
            continue
        if line.startswith("Interrupt router "):
            current["router"] = tuple(int(part, 16) for part in ROUTER.search(line).groups())
            match = COMPATIBLE.search(line)
            current["compatible"] = tuple(int(part, 16) for part in match.groups()) if match else None
            match = MINIPORT.search(line)
            current["miniport"] = int(match.group(1), 16) if match else None
        elif EXCLUSIVE_LINE.search(line):
            current["exclusive"] = irqs(EXCLUSIVE_LINE.search(line).group(1))
        elif SLOT.match(line):
            match = SLOT.match(line)
            pins = tuple((letter, int(link, 16), irqs(numbers)) for letter, link, numbers in PIN.findall(match.group(5)))
            slot = "on-board" if match.group(4) else int(match.group(3))
            current["entries"].append((int(match.group(1), 16), int(match.group(2), 16), slot, pins))
        elif line.startswith("Pins tied to the table"):
            current = None
    return lines, tables


def parse_biosdecode(text):
    """biosdecode --pir full's routing tables."""
    tables = []
    current = None
    for line in text.splitlines():
        if line.startswith("PCI Interrupt Routing "):
            current = new_table()
            tables.append(current)
            continue
        if not line.startswith("\t"):
            current = None
            continue
        if current is None:
            continue
        body = line.strip()
        if body.startswith("Router Device: "):
            current["router"] = tuple(int(part, 16) for part in re.split(r"[:.]", body.split(": ")[1]))
        elif body.startswith("Exclusive IRQs:"):
            current["exclusive"] = irqs(body.split(":", 1)[1])
        elif body.startswith("Compatible Router: "):
            current["compatible"] = tuple(int(part, 16) for part in body.split(": ")[1].split(":"))
        elif body.startswith("Miniport Data: "):
            current["miniport"] = int(body.split(": ")[1], 16)
        elif body.startswith("Device: "):
            match = re.match(r"Device: ([0-9a-f]{2}):([0-9a-f]{2}), (?:slot (\d+)|(on-board))$", body)
            slot = "on-board" if match.group(4) else int(match.group(3))
            current["entries"].append([int(match.group(1), 16), int(match.group(2), 16), slot, ()])
        elif body.startswith("INT"):
            match = re.match(r"INT([A-D])#: Link 0x([0-9a-f]{2}), IRQ Bitmap (.*)$", body)
            last = current["entries"][-1]
            last[3] = last[3] + ((match.group(1), int(match.group(2), 16), irqs(match.group(3))),)
    for found in tables:
        found["entries"] = [tuple(e) for e in found["entries"]]
    return tables


def truth(data):
    """What a placed table holds, decoded here from its bytes, in the form
    of both parsers."""
    size = struct.unpack_from("<H", data, 6)[0]
    found = new_table()
    found["router"] = (data[8], data[9] >> 3, data[9] & 7)
    exclusive = struct.unpack_from("<H", data, 10)[0]
    found["exclusive"] = tuple(i for i in range(16) if exclusive >> i & 1)
    compatible = struct.unpack_from("<HH", data, 12)
    found["compatible"] = compatible if compatible != (0, 0) else None
    miniport = struct.unpack_from("<I", data, 16)[0]
    found["miniport"] = miniport or None
    for at in range(32, 32 + (size - 32) // 16 * 16, 16):
        pins = []
        for pin in range(4):
            link, bitmap = struct.unpack_from("<BH", data, at + 2 + pin * 3)
            if link:
                pins.append(("ABCD"[pin], link, tuple(i for i in range(16) if bitmap >> i & 1)))
        found["entries"].append((data[at], data[at + 1] >> 3, data[at + 14] or "on-board", tuple(pins)))
    return found


def low_memory_image(data, path):
    with open(path, "wb") as f:
        f.write(bytes(LOW_MEMORY - AREA) + data)


def run_sim(sim, bios, machine=None, words=()):
    command = [sim] + (["--machine", machine] if machine else []) + ["--bios", bios, "NOSCREEN", "IRQ"] + list(words)
    done = subprocess.run(command, capture_output=True, timeout=TIMEOUT)
    if done.returncode != 0 or done.stderr:
        raise RuntimeError(f"{' '.join(command)} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1")


def run_biosdecode(image):
    done = subprocess.run([BIOSDECODE, "-d", image, "--pir", "full"], capture_output=True, timeout=TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError(f"biosdecode -d {image} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1")


def differences(ours, peer, what):
    problems = []
    if len(ours) != len(peer):
        return [f"{what}: {len(ours)} tables decoded against {len(peer)}"]
    for number, (a, b) in enumerate(zip(ours, peer), 1):
        for key in ("router", "exclusive", "compatible", "miniport", "entries"):
            if a[key] != b[key]:
                problems.append(f"{what}, table {number}: {key} {a[key]!r} against {b[key]!r}")
    return problems


def check_made_up(args):
    failures = []
    os.makedirs(args.work, exist_ok=True)
    for name, data, lines, ours_decodes, peer_decodes in MADE_UP:
        image = os.path.join(args.work, name + ".mem")
        low_memory_image(data, image)
        report = run_sim(args.sim, image)
        peer = parse_biosdecode(run_biosdecode(image))
        got_lines, ours = parse_report(report)
        problems = []
        if got_lines != lines:
            problems.append(f"table lines {got_lines!r}, expected {lines!r}")
        problems += differences(ours, [truth(t) for t in ours_decodes], "report against the bytes placed")
        problems += differences(peer, [truth(t) for t in peer_decodes], "biosdecode against the bytes placed")
        both = [t for t in ours_decodes if any(t is p for p in peer_decodes)]
        problems += differences([ours[ours_decodes.index(t)] for t in both],
                                [peer[peer_decodes.index(t)] for t in both], "report against biosdecode")
        failures += [f"{name}: {problem} (image {image})" for problem in problems]
        if not problems:
            print(f"{name}: {len(ours)} table(s) decoded as biosdecode decodes them"
                  + (f"; biosdecode also decodes {len(peer) - len(ours)} the report refuses" if len(peer) > len(ours)
                     else ""))
    return failures


# ---- the real areas ----

DUMP_BLOCK = re.compile(r"Bus=([0-9A-F]{2})h, Device=([0-9A-F]{2})h, Function=([0-7])h")
DUMP_ITEM = re.compile(r"\b3([CD]) = ([0-9A-F]{2})\b")
TIE = re.compile(r"^([0-9A-F]{2}):([0-9A-F]{2})\.([0-7]) INT([A-D]): (.*)$")


def dumped_pins(report):
    """Each function of the dump written before the report, with its
    Interrupt Pin and Line as the program captured them."""
    functions = {}
    current = None
    for line in report.split("\r\n"):
        match = DUMP_BLOCK.match(line)
        if match:
            current = tuple(int(part, 16) for part in match.groups())
            functions[current] = [0, 0]
        elif current is not None:
            for register, value in DUMP_ITEM.findall(line):
                functions[current][0 if register == "D" else 1] = int(value, 16)
    return functions


def check_ties(report, peer):
    """Each listed function's tie line against the entry biosdecode shows
    for its bus and device."""
    problems = []
    functions = dumped_pins(report)
    if not functions:
        return ["the dump before the report holds no function"], 0
    ties = {}
    for line in report.split("\r\n"):
        match = TIE.match(line)
        if match:
            ties[tuple(int(part, 16) for part in match.groups()[:3])] = (match.group(4), match.group(5))
    entries = {(bus, device): pins for bus, device, _, pins in peer["entries"]}
    router = peer["router"]
    router_line = next((line for line in report.split("\r\n") if line.startswith("Interrupt router ")), "")
    if router in functions and "not found among the listed functions" in router_line:
        problems.append(f"the router {router} is listed, yet reported as not found")
    if router not in functions and "not found among the listed functions" not in router_line:
        problems.append(f"the router {router} is not listed, yet not reported as not found: {router_line!r}")
    for key, (pin, line) in functions.items():
        if not 1 <= pin <= 4:
            continue
        if key not in ties:
            problems.append(f"{key} has INT{'ABCD'[pin - 1]} and no tie line")
            continue
        letter, text = ties[key]
        if letter != "ABCD"[pin - 1]:
            problems.append(f"{key}: tie for INT{letter}, the function has INT{'ABCD'[pin - 1]}")
        wired = entries.get(key[:2])
        if wired is None:
            if text.split(";")[0] != "no entry":
                problems.append(f"{key}: biosdecode has no entry for it, the report says {text!r}")
            continue
        link = next(((l, numbers) for p, l, numbers in wired if p == letter), None)
        if link is None:
            if "not connected" not in text:
                problems.append(f"{key}: INT{letter} is not connected in its entry, the report says {text!r}")
            continue
        want = f"link {link[0]:02X}h, IRQs {','.join(map(str, link[1])) or 'none'}; Interrupt Line {line}"
        if want not in text:
            problems.append(f"{key}: {text!r} lacks {want!r}")
    for key in ties:
        if key not in functions:
            problems.append(f"a tie line for {key}, which the machine does not hold")
    return problems, len(ties)


def check_real(args):
    failures = []
    os.makedirs(args.work, exist_ok=True)
    bundled = os.path.join(args.source, "data", "bios")
    machines = os.path.join(args.source, "data", "machines")
    if not os.path.exists(BOCHS_ROM):
        return [f"{BOCHS_ROM} is missing: install Debian's bochsbios (tools/setup.sh test)"]
    with open(BOCHS_ROM, "rb") as f:
        bochs = f.read()[-AREA:]
    areas = []
    for name in ("qemu-pc", "qemu-q35"):
        with open(os.path.join(bundled, name + ".bin"), "rb") as f:
            areas.append((name, f.read(), os.path.join(machines, name + ".lspci")))
    areas.append(("bochs-rom", bochs, None))
    with open(os.path.join(bundled, "bochs-i440bx.bin"), "rb") as f:
        areas.append(("bochs-i440bx", f.read(), None))
    for name, data, machine in areas:
        problems = []
        image = os.path.join(args.work, name + ".mem")
        low_memory_image(data, image)
        small = os.path.join(args.work, name + ".bin")
        with open(small, "wb") as f:
            f.write(data)
        peer = parse_biosdecode(run_biosdecode(image))
        # The whole walk, and the dump (to standard output) before the
        # report: the bytes each function's tie is checked against.
        words = ("ALL", "DUMP=") if machine else ()
        report = run_sim(args.sim, image, machine, words)
        if run_sim(args.sim, small, machine, words) != report:
            problems.append("the 64 KB area and the 1 MB image give different reports")
        _, ours = parse_report(report)
        problems += differences(ours, peer, "report against biosdecode")
        if machine and report.rfind("Bus=") > report.find("PCI IRQ routing table"):
            problems.append("the report does not follow the dump")
        refused = name == "bochs-i440bx"
        if len(peer) != (0 if refused else 1):
            problems.append(f"biosdecode finds {len(peer)} routing tables")
        if refused and "checksum wrong, not decoded\r\n" not in report:
            problems.append("the report does not refuse the table with the wrong checksum")
        ties = 0
        if machine and peer:
            tie_problems, ties = check_ties(report, peer[0])
            problems += tie_problems
        failures += [f"{name}: {problem} (image {image})" for problem in problems]
        if not problems and refused:
            print(f"{name}: the table with its wrong checksum refused, as biosdecode refuses it")
        elif not problems:
            print(f"{name}: {len(peer[0]['entries'])} entries as biosdecode decodes them"
                  + (f", {ties} functions tied to their entries" if machine else ""))
    return failures


def capture(args):
    """Boots QEMU without a disk and saves the BIOS area once SeaBIOS has
    given up booting (its tables are set up by then)."""
    command = ["qemu-system-i386", "-M", args.machine, "-accel", "tcg", "-m", "256", "-smp", "1", "-display", "none",
               "-nodefaults", "-monitor", "stdio", "-serial", "null", "-serial", "null"] + DEVICES
    output = os.path.abspath(args.output)
    qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(5)
    qemu.communicate(f'pmemsave 0xF0000 0x10000 "{output}"\nquit\n'.encode(), timeout=TIMEOUT)
    if not os.path.exists(output) or os.path.getsize(output) != AREA:
        print(f"FAIL: QEMU did not save the area to {output}")
        return 1
    print(f"{output}: F0000h-FFFFFh of QEMU -M {args.machine}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("made-up", "real"):
        command = commands.add_parser(name)
        for option in ("sim", "source", "work"):
            command.add_argument(f"--{option}", required=True)
    command = commands.add_parser("capture")
    command.add_argument("--machine", required=True, choices=("pc", "q35"))
    command.add_argument("--output", required=True)
    args = parser.parse_args()
    if args.command == "capture":
        return capture(args)
    if shutil.which(BIOSDECODE) is None and not os.path.exists("/usr/sbin/biosdecode"):
        print("FAIL: biosdecode is not installed (Debian package dmidecode; tools/setup.sh test)")
        return 1
    failures = check_made_up(args) if args.command == "made-up" else check_real(args)
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    if os.path.exists("/usr/sbin/biosdecode"):
        BIOSDECODE = "/usr/sbin/biosdecode"
    sys.exit(main())
