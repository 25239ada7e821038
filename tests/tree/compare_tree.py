#!/usr/bin/env python3
"""The bus tree of ferrolist-sim (keyword TREE) against lspci on the same
machine file: which bridge every function sits under against `lspci -t`,
and every bridge's bus numbers and windows against `lspci -vv`.

Run: compare_tree.py SIM MACHINE
"""
import re
import subprocess
import sys

LSPCI = "/usr/bin/lspci"
PROMPT = ("Weiter: Taste dr\x81cken... " + "\b" * 25).encode("latin-1")
# Enough keys for every page of any bundled machine's tree.
KEYS = "x" * 400

FUNCTION = re.compile(r"([0-9A-F]{2}):([0-9A-F]{2})\.([0-7]) ")
WINDOW = re.compile(r"^(I/O|memory|prefetchable) (?:([0-9A-F]+)h-([0-9A-F]+)h|none)")
BUSES = re.compile(r"primary ([0-9A-F]{2})h, secondary ([0-9A-F]{2})h, subordinate ([0-9A-F]{2})h")


def ours(sim, machine):
    """{function: parent bridge or None}, {bridge: (buses, [windows])}."""
    run = subprocess.run([sim, "--machine", machine, "--keys", KEYS, "--", "ALL", "TREE", "NOSCREEN"],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.exit(f"ferrolist-sim ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
    text = run.stdout.replace(PROMPT, b"").decode("cp437")
    lines = text.split("\r\n")
    start = lines.index("PCI bus tree") + 1
    parents, bridges, stack = {}, {}, []  # stack: (column, address) of the nodes above
    last = None
    for line in lines[start:]:
        if not line:
            break
        match = FUNCTION.search(line)
        if match and match.start() <= 2 * 60 and set(line[:match.start()]) <= set("\u2502\u251c\u2514\u2500 "):
            column = match.start()
            address = tuple(int(x, 16) for x in match.groups())
            while stack and stack[-1][0] >= column:
                stack.pop()
            parents[address] = stack[-1][1] if stack else None
            stack.append((column, address))
            last = address
            continue
        body = line.lstrip("\u2502 ")
        buses = BUSES.search(body)
        if buses:
            bridges[last] = (tuple(int(x, 16) for x in buses.groups()), [])
            continue
        window = WINDOW.match(body)
        if window and last in bridges:
            kind, base, limit = window.groups()
            bridges[last][1].append((kind, None if base is None else (int(base, 16), int(limit, 16))))
    return parents, bridges


def lspci_tree(machine):
    """{function: parent bridge or None} from the drawing of `lspci -t`."""
    text = subprocess.run([LSPCI, "-F", machine, "-t"], capture_output=True, text=True, timeout=60,
                          check=True).stdout.splitlines()
    # Each bracket: row, the column just after "]", and the bus it opens with
    # the bridge before it (None for a root).
    brackets = {}
    for row, line in enumerate(text):
        for m in re.finditer(r"(?:([0-9a-f]{2})\.([0-7])-)?\[(?:[0-9a-f]{4}:)?([0-9a-f]{2})(?:-[0-9a-f]{2})?\]", line):
            brackets[(row, m.end())] = (int(m.group(3), 16), m)
    addresses = {}  # (row, column of the device text) -> full address
    parents = {}

    def bus_of(row, connector):
        for r in range(row, -1, -1):
            for end in (connector - 1, connector - 2):
                if (r, end) in brackets and set(text[r][end:connector]) <= {"-"}:
                    return brackets[(r, end)], r
            if r != row and (len(text[r]) <= connector or text[r][connector] not in "|+\\"):
                return None, None
        return None, None

    for row, line in enumerate(text):
        for m in re.finditer(r"(?<=-)([0-9a-f]{2})\.([0-7])", line):
            connector = m.start() - 2
            found, bracket_row = bus_of(row, connector)
            if found is None:
                sys.exit(f"lspci -t: no bus found for {m.group(0)} in row {row}: {line!r}")
            bus, bracket = found
            address = (bus, int(m.group(1), 16), int(m.group(2), 16))
            addresses[(row, m.start())] = address
            if bracket.group(1) is None:
                parents[address] = None
            else:
                parents[address] = addresses[(bracket_row, bracket.start(1))]
    return parents


def hex_range(text):
    base, limit = text.split("-")
    return int(base, 16), int(limit, 16)


def lspci_windows(machine):
    """{bridge: (buses, [windows])} from `lspci -vv`."""
    text = subprocess.run([LSPCI, "-F", machine, "-vv"], capture_output=True, text=True, timeout=60,
                          check=True).stdout
    bridges, current = {}, None
    for line in text.splitlines():
        head = re.match(r"^([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ", line)
        if head:
            current = tuple(int(x, 16) for x in head.groups())
            continue
        buses = re.match(r"\tBus: primary=([0-9a-f]{2}), secondary=([0-9a-f]{2}), subordinate=([0-9a-f]{2})", line)
        if buses:
            bridges[current] = (tuple(int(x, 16) for x in buses.groups()), [])
            continue
        window = re.match(r"\t(I/O|Memory|Prefetchable memory) behind bridge:(?: ([0-9a-f]+-[0-9a-f]+))?", line)
        if window is None:
            window = re.match(r"\t(Memory|I/O) window [01]: ([0-9a-f]+-[0-9a-f]+)( \(prefetchable\))?", line)
            if window is None:
                continue
            kind = {"Memory": "prefetchable" if window.group(3) else "memory", "I/O": "I/O"}[window.group(1)]
            bridges[current][1].append((kind, hex_range(window.group(2))))
            continue
        kind = {"I/O": "I/O", "Memory": "memory", "Prefetchable memory": "prefetchable"}[window.group(1)]
        bridges[current][1].append((kind, None if window.group(2) is None else hex_range(window.group(2))))
    return bridges


def name(address):
    return "none" if address is None else "%02X:%02X.%X" % address


def main():
    sim, machine = sys.argv[1], sys.argv[2]
    our_parents, our_bridges = ours(sim, machine)
    their_parents = lspci_tree(machine)
    their_bridges = lspci_windows(machine)
    failures = []
    if set(our_parents) != set(their_parents):
        failures.append(f"functions differ: ours only {sorted(map(name, set(our_parents) - set(their_parents)))}, "
                        f"lspci only {sorted(map(name, set(their_parents) - set(our_parents)))}")
    for address in sorted(set(our_parents) & set(their_parents)):
        if our_parents[address] != their_parents[address]:
            failures.append(f"{name(address)}: under {name(our_parents[address])}, "
                            f"lspci -t: under {name(their_parents[address])}")
    if set(our_bridges) != set(their_bridges):
        failures.append(f"bridges differ: ours {sorted(map(name, our_bridges))}, lspci {sorted(map(name, their_bridges))}")
    for address in sorted(set(our_bridges) & set(their_bridges)):
        if our_bridges[address] != their_bridges[address]:
            failures.append(f"{name(address)}: {our_bridges[address]}, lspci -vv: {their_bridges[address]}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{machine}: {len(our_parents)} functions under the same bridges as lspci -t, "
          f"{len(our_bridges)} bridges with lspci -vv's bus numbers and windows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
