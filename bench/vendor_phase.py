#!/usr/bin/env python3
"""The vendor data phase alone: time and bytes per second for the full
delivered list, on machines of 1, 16 and 129 functions, with the list read
from Vendor.PCI in the working directory and from the copy appended to the
executable (where the signature search first reads the program image).

  vendor_phase.py --sim FERROLIST-SIM --phase-bench BENCH [--runs N]

The machines are the generator's: the one of 16 functions is the first 16
of the 129, the one of 1 its first. The phase runs N times in one process on
the table that one scan left, and the median is taken.
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import make_machine  # noqa: E402

SIZES = (1, 16, 129)


def measure(phase_bench, machine, cwd, program, runs):
    command = [phase_bench, "--machine", machine, "--runs", str(runs)]
    if program:
        command += ["--program", program]
    return benchlib.parse_stats(benchlib.run(command, cwd).stdout.decode())


def figure(sim, phase_bench, list_path, runs, seed=1995):
    rows = []
    results = {}
    with benchlib.Scratch() as scratch:
        with_list = os.path.join(scratch, "with-list")
        without = os.path.join(scratch, "without-list")
        os.mkdir(with_list)
        os.mkdir(without)
        shutil.copyfile(list_path, os.path.join(with_list, "Vendor.PCI"))
        for n in SIZES:
            machine = os.path.join(scratch, f"machine-{n}.lspci")
            with open(machine, "w", encoding="ascii") as f:
                f.write(make_machine.machine_text(n, list_path, seed))
            for source, cwd, program in (("Vendor.PCI", with_list, None), ("executable", without, sim)):
                r = measure(phase_bench, machine, cwd, program, runs)
                results[(n, source)] = r
        for source in ("Vendor.PCI", "executable"):
            base = results[(1, source)]["min_ns"]
            for n in SIZES:
                r = results[(n, source)]
                seconds = r["median_ns"] / 1e9
                per_function = (r["min_ns"] - base) / (n - 1) / 1000 if n > 1 else None
                rows.append([source, r["functions"], r["named"], f"{r['median_ns'] / 1e6:.2f}",
                             f"{r['min_ns'] / 1e6:.2f}", r["source_bytes"],
                             f"{r['source_bytes'] / seconds / 1e6:.0f}",
                             "" if per_function is None else f"{per_function:.1f}"])
    text = benchlib.table(["list read from", "functions", "named", "median ms", "min ms", "file bytes",
                           "MB/s", "µs per function over 1"], rows)
    text += (f"\n\n{runs} runs of the phase in one process per row, medians. Bytes: the file the list is read from;"
             " Vendor.PCI is read whole from its start to its END line, the executable's copy through the index"
             " after its END line (only the spans that can name a function)."
             " µs per function over 1: (fastest run for n functions - fastest for 1) / (n - 1), what each"
             " function adds to the phase; the fastest runs, since the medians differ by less than the noise.")
    return text, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--phase-bench", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST)
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    text, _ = figure(os.path.abspath(args.sim), os.path.abspath(args.phase_bench), os.path.abspath(args.list),
                     args.runs)
    print(text)


if __name__ == "__main__":
    main()
