#!/usr/bin/env python3
"""ALL on a machine of more than 129 functions against lspci on the same
file: ferrolist-sim's listing names every function lspci -F shows, in bus,
device and function order, and its dump, turned back into lspci -xxx text
by ferrolist-sim --lspci, holds every one of them with lspci's bytes: all
256 of a device the vendor list names, the identification (bytes 0-3 and
8-0Fh) of one it does not name, which is read only up to offset 3.

Run: compare_server.py SIM MACHINE
"""
import os
import re
import subprocess
import sys
import tempfile

LSPCI = "/usr/bin/lspci"
PROMPT = ("Weiter: Taste dr\x81cken... " + "\b" * 25).encode("latin-1")
KEYS = "x" * 2000


def lspci_functions(machine):
    """{(bus, device, function): 256 bytes} as lspci -F -xxx prints them."""
    text = subprocess.run([LSPCI, "-F", machine, "-xxx"], capture_output=True, text=True, timeout=120,
                          check=True).stdout
    return parse_xxx(text)


def parse_xxx(text):
    functions, current = {}, None
    for line in text.splitlines():
        head = re.match(r"^(?:0000:)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])\b", line)
        if head:
            current = tuple(int(x, 16) for x in head.groups())
            functions[current] = bytearray(256)
            continue
        row = re.match(r"^([0-9a-f]{2}0?): ((?:[0-9a-f]{2} ?){16})$", line)
        if row and current is not None and int(row.group(1), 16) < 256:
            functions[current][int(row.group(1), 16):int(row.group(1), 16) + 16] = bytes.fromhex(row.group(2))
    return functions


def listed(sim, machine):
    """The functions of the listing of ALL, in the order listed, and those of
    them whose device the list names."""
    run = subprocess.run([sim, "--machine", machine, "--keys", KEYS, "--", "ALL"], capture_output=True, timeout=120)
    if run.returncode != 0:
        sys.exit(f"ferrolist-sim ALL ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
    text = run.stdout.replace(PROMPT, b"").decode("cp437")
    functions, named, bus = [], set(), None
    for line in text.split("\r\n"):
        heading = re.match(r"^Bus Nr\. ([0-9A-F]{2})h$", line)
        if heading:
            bus = int(heading.group(1), 16)
            continue
        function = re.match(r"^([0-9A-F]{2}) ([0-7]) Vendor=", line)
        if function and bus is not None:
            functions.append((bus, int(function.group(1), 16), int(function.group(2))))
        elif line.startswith("     Device=") and "h -- unknown device," not in line and functions:
            named.add(functions[-1])
    return functions, named


def dumped(sim, machine):
    """{function: bytes} of the dump of ALL NOSCREEN DUMP=, read back."""
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run([sim, "--machine", os.path.abspath(machine), "--", "ALL", "NOSCREEN", "DUMP=SERVER.TXT"],
                             cwd=work, capture_output=True, timeout=120)
        if run.returncode != 0:
            sys.exit(f"ferrolist-sim ALL NOSCREEN DUMP= ended with {run.returncode}")
        back = subprocess.run([sim, "--machine", os.path.join(work, "SERVER.TXT"), "--lspci"], capture_output=True,
                              text=True, timeout=120)
        if back.returncode != 0:
            sys.exit(f"ferrolist-sim --lspci on the dump ended with {back.returncode}: {back.stderr}")
    return parse_xxx(back.stdout)


def name(key):
    return "%02X:%02X.%X" % key


def main():
    sim, machine = os.path.abspath(sys.argv[1]), sys.argv[2]
    theirs = lspci_functions(machine)
    order = sorted(theirs)
    failures = []
    listing, named = listed(sim, machine)
    if listing != order:
        missing = [name(k) for k in order if k not in listing]
        failures.append(f"the listing has {len(listing)} functions, lspci {len(order)}; "
                        f"missing {missing[:10]}, first listed {[name(k) for k in listing[:3]]}")
    dump = dumped(sim, machine)
    if sorted(dump) != order:
        failures.append(f"the dump holds {len(dump)} functions, lspci {len(order)}")
    identification = list(range(0, 4)) + list(range(8, 16))
    for key in order:
        offsets = range(256) if key in named else identification
        if key in dump and any(dump[key][i] != theirs[key][i] for i in offsets):
            at = next(i for i in offsets if dump[key][i] != theirs[key][i])
            failures.append(f"{name(key)}: the dump's byte {at:02X}h is {dump[key][at]:02X}h, lspci's {theirs[key][at]:02X}h")
    if failures:
        print("\n".join(failures[:20]))
        return 1
    print(f"{machine}: ALL lists and dumps all {len(order)} functions, with lspci's bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
