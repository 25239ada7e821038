#!/usr/bin/env python3
"""Finishes a DOS executable: the MZ image that ld and objcopy made, then
the vendor list appended after it, and prints the sizes.

  make_exe.py --elf E --image I --nm NM --map M --base DIR [--base DIR] [--callgraph CI] [--list L]
             [--max-size N] --output O

Checks, each a build failure:
  - the image is what the linker script laid out: "MZ", whole 512-byte pages,
    as long as the header says;
  - the list signature does not occur in the image (the reader takes the
    first signature in the file, wherever it lies), and the appended list's
    signature lies inside one 1024-byte block of the file without touching
    the block's last byte (a layout still checked, though the reader no
    longer needs it);
  - the stack reserve covers the deepest call chain of the linked code
    (nothing may recurse) with room for interrupt handlers;
  - the room left to grow (budget_faults): the code at most CODE_LIMIT
    bytes, and a program that holds device records has room in its heap for
    a full table of them;
  - with --max-size, the file (image, list and its index) holds at most N
    bytes: FERRO.EXE and its list must fit a boot floppy beside DOS.
The 64 KB limits themselves are the linker script's assertions.
"""
import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools",
                                "vendorlist"))
from list_format import SIGNATURE  # noqa: E402

BLOCK = 1024
# Room for the interrupt handlers that run on the program's stack (BIOS
# keyboard and timer, DOS calls) above the deepest call chain.
INTERRUPT_RESERVE = 512
# Stack of a call into code without a call graph: the interrupt wrappers
# (interrupt.S: 36 bytes saved, the return address, the block pointer) and
# the compiler's helpers.
UNKNOWN_CALLEE = 48
# The most code a program may have: the rest of its 64 KB segment stays free
# for the next fault found or feature added, which fails the build here with
# the figures, before the segment itself runs out.
CODE_LIMIT = 60 * 1024
# The program's own entry, in the programs that hold device records.
PROGRAM_ENTRY = "_ZN5ferro10RunProgram"


def symbols(nm, elf):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def linked_objects(map_path, bases):
    """The objects the map names. The map gives them as the linker was
    called: relative to the directory it ran in, which is the target's own
    build directory with Make and the top of the build tree with Ninja; each
    path is taken against the first base it exists in."""
    objects = []
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("LOAD "):
                name = line[5:].strip()
                found = [os.path.join(base, name) for base in bases if os.path.exists(os.path.join(base, name))]
                objects.append(found[0] if found else os.path.join(bases[0], name))
    return objects


def stack_bound(objects, extra_graphs=()):
    """The deepest stack of the linked code, from the call graphs that the
    compiler writes beside each object compiled to machine code and for the
    code of the link-time optimisation (-fcallgraph-info=su).

    A function's need is its own frame plus the largest need of what it
    calls. An indirect call may reach any virtual function. Calls into code
    without a graph (the assembly interrupt wrappers, compiler helpers) are
    counted at UNKNOWN_CALLEE bytes. Returns (bytes, chain)."""
    frames, calls, virtual = {}, {}, set()
    node = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"')
    edge = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
    graphs = [re.sub(r"\.o(bj)?$", ".ci", obj) for obj in objects]
    graphs = [ci for ci in graphs if os.path.exists(ci)] + list(extra_graphs)
    for ci in graphs:
        with open(ci, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = node.match(line)
                if m:
                    size = re.search(r"\\n(\d+) bytes \(", m.group(2))
                    if size:
                        frames[m.group(1)] = int(size.group(1))
                        if m.group(2).startswith("virtual "):
                            virtual.add(m.group(1))
                    continue
                m = edge.match(line)
                if m:
                    calls.setdefault(m.group(1), set()).add(m.group(2))
    need, busy = {}, set()

    def depth(name):
        if name in need:
            return need[name]
        if name == "__indirect_call":
            best = (0, [])
            for target in sorted(virtual):
                best = max(best, depth(target), key=lambda x: x[0])
            return best
        if name not in frames:
            return (UNKNOWN_CALLEE, [name])
        if name in busy:
            fail(f"recursion through {name}: the stack has no bound")
        busy.add(name)
        best = (0, [])
        for target in sorted(calls.get(name, ())):
            best = max(best, depth(target), key=lambda x: x[0])
        busy.discard(name)
        need[name] = (frames[name] + best[0], [name] + best[1])
        return need[name]

    entries = [n for n in frames if n == "ferro_dos_main" or "_GLOBAL__sub_I_" in n]
    if not any(n == "ferro_dos_main" for n in entries):
        fail("no call graph for ferro_dos_main: build with -fcallgraph-info=su")
    best = (0, [])
    for entry in entries:
        best = max(best, depth(entry), key=lambda x: x[0])
    return best


def holds_records(sym):
    return "__record_size" in sym and any(name.startswith(PROGRAM_ENTRY) for name in sym)


def record_room(sym):
    """Device records the heap holds (the heap hands out even sizes)."""
    heap = sym["__heap_end"] - sym["__heap_start"]
    return heap // ((sym["__record_size"] + 1) // 2 * 2)


def budget_faults(sym):
    """What breaks the room to grow, each as one line with its figures."""
    faults = []
    code = sym["__code_size"]
    if code > CODE_LIMIT:
        faults.append(f"the code takes {code:,} bytes, more than the {CODE_LIMIT:,} it may have")
    if holds_records(sym):
        room, need = record_room(sym), sym["__record_slots"]
        if room < need:
            faults.append(f"the heap holds {room} device records of {sym['__record_size']} bytes, "
                          f"fewer than the {need} of a full table")
    return faults


def size_lines(name, sym, total, image, listing, frames, max_size=None):
    """The sizes; listing is the list carried, with its index when it has
    one (after the list's END line)."""
    code = sym["__code_size"]
    texts = sym.get("__text_size", 0)
    data_used = sym["__heap_start"]
    heap = sym["__heap_end"] - sym["__heap_start"]
    stack = sym["__stack_size"]
    end = listing.find(b"\r\nEND\r\n")
    list_size = end + 7 if end >= 0 else len(listing)
    limit = f" (at most {max_size:,})" if max_size is not None else ""
    lines = (f"{name}: {total:,} bytes{limit}: program image {image:,}, vendor list {list_size:,}, "
             f"its index {len(listing) - list_size:,}\n"
             f"{name}: code {code:,} of 65,536 bytes; texts {texts:,} of 65,536 bytes; data segment: data and BSS "
             f"{data_used:,}, heap {heap:,}, stack {stack:,} (deepest call chain {frames:,}) of 65,536 bytes\n")
    if holds_records(sym):
        lines += (f"{name}: holds {record_room(sym)} device records of {sym['__record_size']} bytes "
                  f"({sym['__record_slots']} make a full table)\n")
    return lines


def fail(message):
    print(f"make_exe.py: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--elf", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--map", required=True)
    parser.add_argument("--base", required=True, action="append",
                        help="a directory the linker may have run in (the target's, the build tree's)")
    parser.add_argument("--callgraph", action="append", default=[],
                        help="the call graph of the link-time code (fails when missing)")
    parser.add_argument("--list")
    parser.add_argument("--max-size", type=int)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    name = os.path.basename(args.output)

    sym = symbols(args.nm, args.elf)
    with open(args.image, "rb") as f:
        image = f.read()
    if image[:2] != b"MZ":
        fail(f"{name}: the image does not start with an MZ header")
    if len(image) != sym["__image_size"] or len(image) % 512 != 0:
        fail(f"{name}: the image has {len(image)} bytes, the header declares {sym['__image_size']}")
    pages = image[4] | image[5] << 8
    if pages * 512 != len(image):
        fail(f"{name}: the header declares {pages} pages for {len(image)} bytes")
    if SIGNATURE in image:
        fail(f"{name}: the vendor list signature occurs in the program image")

    listing = b""
    if args.list:
        with open(args.list, "rb") as f:
            listing = f.read()
    data = image + listing
    if listing:
        at = data.find(SIGNATURE)
        if at < len(image):
            fail(f"{name}: the vendor list {args.list} holds no signature")
        if at % BLOCK + len(SIGNATURE) > BLOCK - 1:
            fail(f"{name}: the list signature at byte {at} crosses or ends a {BLOCK}-byte block")

    stack = sym["__stack_size"]
    for ci in args.callgraph:
        if not os.path.exists(ci):
            fail(f"{name}: the link wrote no call graph {ci}")
    frames, chain = stack_bound(linked_objects(args.map, args.base), args.callgraph)
    if frames + INTERRUPT_RESERVE > stack:
        fail(f"{name}: the stack of {stack} bytes is too small: the deepest call chain takes {frames} bytes "
             f"(+{INTERRUPT_RESERVE} for interrupts): " + " > ".join(chain))

    summary = size_lines(name, sym, len(data), len(image), listing, frames, args.max_size)
    faults = budget_faults(sym)
    if args.max_size is not None and len(data) > args.max_size:
        faults.append(f"{len(data):,} bytes, more than the {args.max_size:,} it may have")
    if faults:
        sys.stderr.write(summary)
        fail(f"{name}: " + "; ".join(faults))

    with open(args.output, "wb") as f:
        f.write(data)
    with open(args.output + ".sizes", "w", encoding="utf-8") as f:
        f.write(summary)


if __name__ == "__main__":
    main()
