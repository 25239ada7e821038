#!/usr/bin/env python3
"""The vendor phase's index of records on tables that ALL grew: instructions
of its sort per function, from 600 to 4,000 functions, counted by
callgrind. A sort that grows linearly keeps the figure flat.

  index_sort.py --phase-bench BENCH --sim FERROLIST-SIM [--list VENDOR.PCI]

The machines: N functions, eight to a device on buses 0 upward (ALL walks
every bus), with vendor and device IDs drawn from the list's DEVICE lines,
in a fixed random order. The phase runs once per machine under
`valgrind --tool=callgrind --toggle-collect=<the index builder>`; the list
is read from the copy appended to FERROLIST-SIM. Prints a Markdown table.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SIZES = (600, 1000, 2000, 4000)
SORT = "ferro::(anonymous namespace)::BuildVendorIndex*"


def identities(list_path):
    vendor = None
    found = []
    with open(list_path, "rb") as f:
        for line in f.read().split(b"\r\n"):
            text = line.lstrip(b" ")
            if text.startswith(b"VENDOR="):
                vendor = int(text[7:11], 16)
            elif text.startswith(b"DEVICE=") and vendor is not None and vendor != 0xFFFF:
                found.append((vendor, int(text[7:11], 16)))
    return found


def machine_text(count, ids, seed):
    rng = random.Random(seed)
    out = [f"# {count} functions for bench/index_sort.py, seed {seed}"]
    for n in range(count):
        bus, device, function = n // 256, n // 8 % 32, n % 8
        vendor, dev = rng.choice(ids)
        header_type = 0x80 if function == 0 else 0x00
        out.append(f"{bus:02x}:{device:02x}.{function} Function {n}")
        out.append(f"00: {vendor & 0xFF:02x} {vendor >> 8:02x} {dev & 0xFF:02x} {dev >> 8:02x} 00 00 00 00 "
                   f"01 00 00 ff 00 00 {header_type:02x} 00")
        out.append("")
    return "\n".join(out) + "\n"


def count_instructions(phase_bench, sim, machine, work):
    out = os.path.join(work, "callgrind.out")
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", f"--toggle-collect={SORT}",
               phase_bench, "--machine", machine, "--program", sim, "--runs", "1", "--all"]
    done = subprocess.run(command, cwd=work, capture_output=True, check=True)
    functions = int(re.search(rb"functions=(\d+)", done.stdout).group(1))
    with open(out, encoding="utf-8") as f:
        summary = re.search(r"^summary: (\d+)", f.read(), re.MULTILINE)
    return functions, int(summary.group(1))


def figure(phase_bench, sim, list_path, seed=1995):
    ids = identities(list_path)
    rows = []
    results = {}
    with tempfile.TemporaryDirectory(prefix="ferro-index-sort-") as work:
        for n in SIZES:
            machine = os.path.join(work, f"machine-{n}.lspci")
            with open(machine, "w", encoding="ascii") as f:
                f.write(machine_text(n, ids, seed))
            functions, instructions = count_instructions(phase_bench, sim, machine, work)
            results[n] = (functions, instructions)
            rows.append([functions, f"{instructions:,}", f"{instructions / functions:.1f}"])
    first = results[SIZES[0]][1] / results[SIZES[0]][0]
    last = results[SIZES[-1]][1] / results[SIZES[-1]][0]
    text = benchlib.table(["functions (ALL)", "instructions of the sort", "per function"], rows)
    text += (f"\n\nFrom {SIZES[0]} to {SIZES[-1]} functions the instructions per function change by"
             f" {100 * (last - first) / first:+.1f} %. `valgrind --tool=callgrind --toggle-collect='{SORT}'` over one"
             " run of `ferro_vendor_phase_bench --all` per machine.")
    return text, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--phase-bench", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST)
    args = parser.parse_args()
    text, _ = figure(os.path.abspath(args.phase_bench), os.path.abspath(args.sim), os.path.abspath(args.list))
    print(text)


if __name__ == "__main__":
    main()
