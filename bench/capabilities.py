#!/usr/bin/env python3
"""The keyword CAPS: its configuration reads on each machine against the
rule, and the time of the listing with the capability decode against
lspci -vv on the same file.

  capabilities.py --sim FERROLIST-SIM [--list VENDOR.PCI] [--runs N] --large LARGE MACHINE...

Reads: with CAPS every function is read to its limit L, FFh unless its list
entry sets a MAX (the vendor list's own limit holds then), and a function
read to L takes L div 4 + 1 dwords; the rest of the run reads what it reads
without CAPS. The rule is worked out here from the machine file and the
vendor list alone, on top of bench/port_traffic.py's model of the walk with
ALL, and compared with ferrolist-sim's --stats of `ALL CAPS NOSCREEN`.

Time: `ferrolist-sim --machine LARGE ALL CAPS` (the listing with the
capability lines, standard output redirected, a scripted keyboard for the
pager) against `lspci -F LARGE -vv`, and the same listing without CAPS,
runs interleaved, medians. Exit status 1 when a count differs from the rule
or the listing takes more than 0.35 of lspci's time.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import port_traffic  # noqa: E402
import vendor_list  # noqa: E402

WHOLE = 0xFF
TARGET_RATIO = 0.35
# Enough keys for every pager prompt of the large listing (two codes each).
KEYS = "x" * 2000


def caps_limits(list_data, ids):
    """The read limit of each function with CAPS: the limit of the last list
    entry that names its device (a MAX or FFh), FFh when none does."""
    limits = [None] * len(ids)
    for e in vendor_list.entries(list_data) or []:
        for i, (vendor, device, revision) in enumerate(ids):
            if vendor != e.vendor or e.level == 1 or device != e.device:
                continue
            if e.level == 3 and not e.revisions[0] <= revision <= e.revisions[1]:
                continue
            limits[i] = e.limit
    return [WHOLE if limit is None else limit for limit in limits]


def predict(functions, mechanism, list_data):
    """(config reads with ALL CAPS by the rule, capture dwords with CAPS,
    capture dwords without it, functions stored)."""
    counts, parts = port_traffic.predict(functions, mechanism, list_data, full=True)
    _, stored, _ = port_traffic.walk(functions, mechanism, full=True)
    ids = [(int.from_bytes(functions[a][0:2], "little"), int.from_bytes(functions[a][2:4], "little"),
            functions[a][8]) for a in stored]
    capture = sum(limit // 4 + 1 for limit in caps_limits(list_data, ids))
    return counts["config_reads"] - parts["capture"] + capture, capture, parts["capture"], len(stored)


def counts(sim, list_path, machines):
    """The reads figure as Markdown, and whether every count holds."""
    list_data = open(list_path, "rb").read()
    rows = []
    ok = True
    with benchlib.Scratch() as cwd:
        for machine in machines:
            functions = benchlib.read_machine(machine)
            for mechanism in ("1", "2"):
                expected, capture, capture_without, stored = predict(functions, mechanism, list_data)
                measured = benchlib.sim_stats(sim, machine, mechanism, cwd, extra=("ALL", "CAPS"))
                without = benchlib.sim_stats(sim, machine, mechanism, cwd, extra=("ALL",))
                equal = (measured["config_reads"] == expected
                         and without["config_reads"] - measured["config_reads"] == capture_without - capture)
                ok = ok and equal
                rows.append([os.path.basename(machine), mechanism, stored, f"{capture_without} / {capture}",
                             f"{measured['config_reads']} / {expected}", without["config_reads"],
                             "equal" if equal else "DIFFERENT"])
    header = ["machine", "mechanism", "functions stored (ALL)", "capture dwords without / with CAPS",
              "config_reads with ALL CAPS, measured / rule", "config_reads with ALL", "verdict"]
    return benchlib.table(header, rows), ok


def timing(sim, large, runs):
    """The time figure as Markdown, and the ratio of the CAPS listing to
    lspci -vv."""
    base = [sim, "--machine", large, "--keys", KEYS, "--"]
    commands = [
        ("ferrolist-sim ALL CAPS (the listing)", base + ["ALL", "CAPS"]),
        ("ferrolist-sim ALL (the listing)", base + ["ALL"]),
        ("lspci -F -vv", ["lspci", "-F", large, "-vv"]),
    ]
    with benchlib.Scratch() as cwd:
        samples = benchlib.interleaved(commands, cwd, runs, warmup=3)
    medians = {name: statistics.median(s) for name, s in samples.items()}
    peer = medians[commands[2][0]]
    rows = [[name, benchlib.milliseconds(medians[name]), benchlib.milliseconds(min(samples[name])),
             benchlib.milliseconds(max(samples[name])), f"{medians[name] / peer:.2f}"] for name, _ in commands]
    header = ["command", "median ms", "min ms", "max ms", "this / lspci -vv"]
    return benchlib.table(header, rows), medians[commands[0][0]] / peer, medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST, help="the list the executable carries")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--large", required=True, help="the 129-function machine (bench/make_machine.py)")
    parser.add_argument("machines", nargs="+")
    args = parser.parse_args()
    sim = os.path.abspath(args.sim)
    machines = [os.path.abspath(m) for m in args.machines]
    text, ok = counts(sim, args.list, machines + [os.path.abspath(args.large)])
    print(text)
    times, ratio, _ = timing(sim, os.path.abspath(args.large), args.runs)
    print(times)
    print(f"the CAPS listing against lspci -vv: {ratio:.2f} (at most {TARGET_RATIO})")
    if not ok:
        print("capabilities.py: counts differ from the rule", file=sys.stderr)
    if ratio > TARGET_RATIO:
        print(f"capabilities.py: the CAPS listing takes more than {TARGET_RATIO} of lspci -vv's time", file=sys.stderr)
    return 0 if ok and ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
