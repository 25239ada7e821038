#!/usr/bin/env python3
"""EXT on DOS: FERRO.EXE `ALL EXT NOSCREEN DUMP=GUEST.DMP` against `ALL CAPS`
on QEMU's q35-caps machine (software emulation), through the DOS tests'
loader, each run its own boot.

  dos_extended.py --guest DIR --dos DIR [--runs N] [--update RESULTS.md]

DIR of --guest holds boot.bin, loader.bin and PROBE.EXE (the DOS-on-QEMU
test loader); --dos is the DOS sub-build. The runs are interleaved, medians
of wall time per boot; the boot itself is measured with the loader's probe
program, which makes a few DOS calls and ends, and subtracted, so that the
ratio is of FERRO.EXE's time from start to end. Prints the figure as
Markdown; --update puts it into RESULTS.md in place of its section.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "dos-qemu"))
import dos_qemu_check as qemu  # noqa: E402  the loader's disk image and the QEMU run

sys.path.insert(0, HERE)
import benchlib  # noqa: E402

SECTION = "## 11. EXT on DOS"
INTRODUCTION = ("`bench/dos_extended.py --guest <build>/dos-qemu-guest --dos <build>/dos`: FERRO.EXE with the full"
                " list on QEMU's q35-caps machine (TCG) through the DOS tests' loader, each run its own boot, the"
                " boot measured with the loader's probe program and subtracted:")

MACHINE = "q35-caps"
RUNS = [("ALL CAPS", "FERRO.EXE", " ALL CAPS"), ("ALL EXT NOSCREEN DUMP=GUEST.DMP", "FERRO.EXE",
                                                  " ALL EXT NOSCREEN DUMP=GUEST.DMP"),
        ("boot (the loader's probe)", "PROBE.EXE", "")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--guest", required=True)
    parser.add_argument("--dos", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--update")
    args = parser.parse_args()
    ferro = os.path.join(args.dos, "FERRO.EXE")
    full_list = os.path.join(ROOT, "data", "Vendor.PCI")
    samples = {name: [] for name, _, _ in RUNS}
    with tempfile.TemporaryDirectory() as work:
        disks = {}
        for name, program, tail in RUNS:
            disk = os.path.join(work, f"{len(disks)}.img")
            files = [("FERRO.EXE", ferro), ("VENDOR.PCI", full_list)]
            if program == "PROBE.EXE":
                files = [("PROBE.EXE", qemu.guest_files(args.guest)["PROBE.EXE"])]
            qemu.make_image(args.guest, disk, program, tail, files)
            disks[name] = disk
        for _ in range(args.runs):
            for name, _, _ in RUNS:
                start = time.monotonic()
                got = qemu.boot(MACHINE, disks[name], work, qemu.TIMEOUT, qemu.CARD_SETS[MACHINE])
                samples[name].append(time.monotonic() - start)
                if name.startswith("ALL") and got.status != 0:
                    sys.exit(f"{name} ended with status {got.status}")
    medians = {name: statistics.median(s) for name, s in samples.items()}
    boot = medians[RUNS[2][0]]
    caps = medians[RUNS[0][0]] - boot
    ext = medians[RUNS[1][0]] - boot
    lines = ["| run on q35-caps (QEMU, TCG) | median s per boot | min s | max s | FERRO.EXE's own time s |",
             "|---|---|---|---|---|"]
    for name, _, _ in RUNS:
        own = "" if name == RUNS[2][0] else f"{medians[name] - boot:.2f}"
        lines.append(f"| {name} | {medians[name]:.2f} | {min(samples[name]):.2f} | {max(samples[name]):.2f} | {own} |")
    lines += ["", f"ALL EXT NOSCREEN DUMP= takes {ext / caps:.2f} times ALL CAPS's time ({args.runs} interleaved runs)."]
    text = "\n".join(lines)
    print(text)
    if args.update:
        benchlib.update_section(args.update, SECTION, INTRODUCTION, text)


if __name__ == "__main__":
    main()
