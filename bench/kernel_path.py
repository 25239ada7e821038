#!/usr/bin/env python3
"""The Linux build's two ways to configuration space on QEMU's Q35 guest:
the whole run's time through the kernel's files (the default) against the
raw ports (--ports).

  kernel_path.py --ferrolist STATIC-FERROLIST --kernel VMLINUZ [--blocks N] [--runs N]
                 [--update RESULTS.md]

Boots the Q35 machine of the QEMU test (tests/qemu, the same cards, -accel
tcg) once with bench/kernel_path_init.sh as init. In the guest, blocks of
RUNS runs of `ferrolist NOSCREEN DUMP=X.TXT` and of the same with ALL, each
through both paths, interleaved, are timed by the guest kernel's clock
(hundredths of a second). Prints the figure as Markdown; --update puts it
into RESULTS.md in place of its section. The static ferrolist and the
kernel are the ones qemu_check.py prepare leaves (BUILD/qemu/prepared.json).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "qemu"))
import guest  # noqa: E402

sys.path.insert(0, HERE)
import benchlib  # noqa: E402

MACHINE = "q35"
SECTION = "## 8. The Linux build: kernel path against raw ports"
INTRODUCTION = "`bench/kernel_path.py` (the guest's init: `bench/kernel_path_init.sh`):"
RUN_WORDS = {"default": "NOSCREEN DUMP=X.TXT", "all": "NOSCREEN ALL DUMP=X.TXT"}


def measure(ferrolist, kernel, blocks, runs, timeout):
    """{(path, run): [seconds per run of each block]}."""
    with tempfile.TemporaryDirectory(prefix="ferro-bench-qemu-") as work:
        initramfs = os.path.join(work, "initramfs.cpio")
        guest.build_initramfs(initramfs, ferrolist, os.path.join(HERE, "kernel_path_init.sh"))
        console_log, data_log = os.path.join(work, "console.log"), os.path.join(work, "data.log")
        command = guest.qemu_command(MACHINE, kernel, initramfs, console_log, data_log)
        at = command.index("-append") + 1
        command[at] += f" ferro_blocks={blocks} ferro_runs={runs}"
        subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        with open(data_log, "rb") as f:
            text = f.read().decode("latin-1").replace("\r", "")
        if "FERRO-BENCH-END" not in text:
            raise RuntimeError(f"the guest sent no complete results; its console:\n{guest.tail(console_log)}")
    samples = {}
    for line in text.split("FERRO-BENCH-BEGIN", 1)[1].splitlines():
        match = re.fullmatch(r"(\d+) (kernel|ports) (default|all) (\d+) (\d+)", line.strip())
        if match:
            samples.setdefault((match.group(2), match.group(3)), []).append(
                int(match.group(5)) / 100 / int(match.group(4)))
    return samples


def figure(ferrolist, kernel, blocks=10, runs=5, timeout=1200):
    samples = measure(ferrolist, kernel, blocks, runs, timeout)
    rows = ["| run | kernel path, median ms | --ports, median ms | kernel path / --ports |", "|---|---|---|---|"]
    for run, words in RUN_WORDS.items():
        through_kernel = statistics.median(samples[("kernel", run)])
        through_ports = statistics.median(samples[("ports", run)])
        rows.append(f"| `ferrolist {words}` | {through_kernel * 1000:.1f} | {through_ports * 1000:.1f} |"
                    f" {through_kernel / through_ports:.2f} |")
    return "\n".join(rows) + (
        f"\n\n{guest.qemu_version()}, `-M {MACHINE} -accel tcg` with the QEMU test's cards (12 functions on"
        f" buses 0-255), the guest kernel {os.path.basename(kernel)[len('vmlinuz-'):]}, as root; {blocks} blocks"
        f" of {runs} runs of each command on each path, interleaved, after a warm-up block of each; each block"
        " timed by the guest's uptime clock (10 ms), medians of the blocks per run. Under TCG a port access is"
        " handled inside QEMU at little cost, while the kernel path makes one system call per dword (the"
        " kernel then makes the configuration access itself, on Q35 through its memory-mapped window), one open"
        " per function read and one listing of the devices folder per bus; on real hardware a port access is a"
        " bus cycle of its own and the ratio differs.")


def previous(results):
    """The figure as an earlier RESULTS.md holds it, or None."""
    return benchlib.previous_section(results, SECTION, INTRODUCTION)


def update(results, text):
    """Puts the figure into RESULTS.md in place of its section, or before
    the profile notes when it has none."""
    benchlib.update_section(results, SECTION, INTRODUCTION, text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ferrolist", required=True, help="ferrolist linked statically")
    parser.add_argument("--kernel", required=True, help="the guest's vmlinuz")
    parser.add_argument("--blocks", type=int, default=10)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--update", help="RESULTS.md to put the figure in")
    args = parser.parse_args()
    missing = guest.missing_tools()
    if missing:
        print("\n".join(missing), file=sys.stderr)
        return 1
    text = figure(os.path.abspath(args.ferrolist), os.path.abspath(args.kernel), args.blocks, args.runs)
    print(text)
    if args.update:
        update(args.update, text)
        print(f"wrote {args.update}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
