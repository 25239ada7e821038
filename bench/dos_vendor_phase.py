#!/usr/bin/env python3
"""The vendor data phase of FERRO.EXE in DOSBox at fixed cycles, in emulated
time, against its floor: the same file read in 1 KB blocks through INT 21h.

  dos_vendor_phase.py --dosbox DOSBOX --dos DOS-BUILD-DIR [--cycles 3000] [--runs 3]

DOS-BUILD-DIR is the DOS sub-build (<build>/dos): VPHASE.EXE (the phase as
FERRO.EXE runs it, on the bundled machine's eight functions, with NOSCREEN),
VPHASE0.EXE (the same with the reader the program used before), BLOCKRD.EXE
(the floor), Vendor.ERA (the era list), VPHASEX.EXE (VPHASE.EXE carrying
the full list and its index, as FERRO.EXE does, run in a directory without
VENDOR.PCI). Each list is put in the DOS directory as VENDOR.PCI. DOSBox runs headless with core=normal,
cputype=386 and cycles=fixed N, so one emulated millisecond is N
instructions: instructions per byte = seconds x N x 1000 / bytes. The
programs time themselves with the PC's timer, which DOSBox runs in
emulated time. Prints a Markdown table; --json prints the figures.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import dos_pc  # noqa: E402  DOSBox as the DOS tests run it (tools/dos)

TIMEOUT = 900


def run_dosbox(dosbox, dos, list_path, cycles, runs, reference_runs):
    with tempfile.TemporaryDirectory(prefix="ferro-dos-bench-") as work:
        drive = os.path.join(work, "c")
        os.mkdir(drive)
        for program in ("VPHASE.EXE", "VPHASE0.EXE", "VLINES.EXE", "BLOCKRD.EXE"):
            shutil.copyfile(os.path.join(dos, program), os.path.join(drive, program))
        shutil.copyfile(list_path, os.path.join(drive, "VENDOR.PCI"))
        # The list carried after the program, read through its index where
        # no VENDOR.PCI is.
        os.mkdir(os.path.join(drive, "IDX"))
        shutil.copyfile(os.path.join(dos, "VPHASEX.EXE"), os.path.join(drive, "IDX", "VPHASEX.EXE"))
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write(f"CD IDX\nVPHASEX {runs} > ..\\X.TXT\nCD ..\n")
            f.write(f"BLOCKRD VENDOR.PCI {runs} > F.TXT\n")
            f.write(f"VPHASE {runs} > P.TXT\n")
            f.write(f"VLINES {runs} > L.TXT\n")
            f.write(f"VPHASE0 {reference_runs} > P0.TXT\n")
            f.write("ECHO done > DONE.TXT\n")
        dos_pc.run_dosbox(dosbox, work, drive, TIMEOUT, cycles=f"fixed {cycles}")
        out = {}
        for name in ("F.TXT", "P.TXT", "L.TXT", "P0.TXT", "X.TXT", "DONE.TXT"):
            path = os.path.join(drive, name)
            if not os.path.exists(path):
                raise RuntimeError(f"DOSBox did not write {name}")
            with open(path, "rb") as f:
                out[name] = f.read().decode("ascii").split()
        return out


def parse(words, key):
    return [int(words[i + 1]) for i, w in enumerate(words) if w == key]


def measure(dosbox, dos, list_path, cycles, runs, reference_runs):
    out = run_dosbox(dosbox, dos, list_path, cycles, runs, reference_runs)
    size = os.path.getsize(list_path)
    floor = statistics.median(parse(out["F.TXT"], "read")) / 1e6
    phase = statistics.median(parse(out["P.TXT"], "phase")) / 1e6
    before = statistics.median(parse(out["P0.TXT"], "phase")) / 1e6
    named = parse(out["P.TXT"], "named")
    named_before = parse(out["P0.TXT"], "named")
    if set(named) != set(named_before):
        raise RuntimeError(f"the readers named different counts: {named} and {named_before}")
    indexed = statistics.median(parse(out["X.TXT"], "phase")) / 1e6
    named_indexed = parse(out["X.TXT"], "named")
    per_byte = cycles * 1000 / size
    return {"bytes": size, "floor_s": floor, "phase_s": phase, "before_s": before, "named": named[0],
            "indexed_s": indexed, "named_indexed": named_indexed[0],
            "floor_ipb": floor * per_byte, "phase_ipb": phase * per_byte, "before_ipb": before * per_byte}


def figure(dosbox, dos, full_list, cycles=3000, runs=3, reference_runs=1):
    results = {}
    rows = []
    for name, path in (("full (data/Vendor.PCI)", full_list), ("era (Vendor.ERA)", os.path.join(dos, "Vendor.ERA"))):
        r = measure(dosbox, dos, path, cycles, runs, reference_runs)
        results[name] = r
        if name.startswith("full") and r["named_indexed"] != r["named"]:
            raise RuntimeError(f"the reading through the index named {r['named_indexed']}, the whole list {r['named']}")
        rows.append([name, r["bytes"], r["named"], f"{r['indexed_s']:.3f}" if name.startswith("full") else "",
                     f"{r['phase_s']:.2f}", f"{r['phase_ipb']:.1f}",
                     f"{r['floor_s']:.2f}", f"{r['floor_ipb']:.1f}", f"{r['phase_s'] / r['floor_s']:.1f}",
                     f"{r['before_s']:.2f}", f"{r['before_ipb']:.1f}", f"{r['before_s'] / r['floor_s']:.1f}"])
    text = benchlib.table(["list", "bytes", "named of 8", "with its index s", "phase s", "instructions per byte", "floor s",
                           "floor instructions per byte", "phase / floor", "reader before s",
                           "before: instructions per byte", "before / floor"], rows)
    text += (f"\n\nDOSBox, core=normal, cputype=386, cycles=fixed {cycles}; emulated time read from the PC's timer"
             f" by the programs themselves; medians of {runs} runs (the reader before: {reference_runs})."
             " Phase: VPHASE.EXE, `LoadVendorList` with NOSCREEN on the eight functions of the bundled machine,"
             " the list read from VENDOR.PCI in the current directory. Floor: BLOCKRD.EXE, the same file opened,"
             " read to its end in 1024-byte blocks through INT 21h and closed. Reader before: VPHASE0.EXE, the"
             " same phase with the reader that the differential test keeps as its reference (with the new"
             " runtime's string instructions). With its index: VPHASEX.EXE, the same phase on the list that the"
             " program carries after its image with the index the build appends, read where there is no"
             " VENDOR.PCI, as FERRO.EXE reads its own copy (the full list's row only). Instructions per byte:"
             " emulated seconds x cycles x 1000 / bytes.")
    return text, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--dos", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST)
    parser.add_argument("--cycles", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--reference-runs", type=int, default=1)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    text, results = figure(args.dosbox, os.path.abspath(args.dos), os.path.abspath(args.list), args.cycles, args.runs,
                           args.reference_runs)
    print(json.dumps(results, indent=1) if args.json else text)


if __name__ == "__main__":
    main()
