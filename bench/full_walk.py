#!/usr/bin/env python3
"""The complete walk of the keyword ALL: its configuration reads on each
machine against the rule, and the time of a run with ALL against the same run
without it.

  full_walk.py --sim FERROLIST-SIM [--list VENDOR.PCI] [--runs N] MACHINE...

Reads: with ALL the walk reads offset 0 of 256 x 32 devices (256 x 16 under
mechanism 2), 2 more dwords per function stored and 7 per multi-function
device (its functions 1-7, none passed over), as long as the table does not
fill up. Detection (32 reads through mechanism 1; under mechanism 2 also the
trial read of 00:00.0, its 32 reads through mechanism 1 finding nothing) and
the capture (ReadLimit div 4 + 1 dwords per function) come on top of the
walk, with or without ALL. The rule is worked out here from the machine file
alone, the whole count with bench/port_traffic.py's model of the full walk
and the vendor list; both against ferrolist-sim's --stats.

Time: `ferrolist-sim --machine M NOSCREEN DUMP=X.TXT`, with and without ALL
appended, runs interleaved, medians. Exit status 1 when a count differs.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import port_traffic  # noqa: E402

BUSES = 256


def rule(functions, mechanism):
    """(walk reads by the rule, functions on the machine, multi-function
    devices): every function of the file is found by the full walk when the
    mechanism reaches its device."""
    highest = 15 if mechanism == "2" else 31
    def answers(key):
        return port_traffic.present(port_traffic.dword0(functions, key))

    reached = [key for key in functions if key[1] <= highest and answers(key) and answers((key[0], key[1], 0))]
    heads = [key for key in reached if key[2] == 0]
    # A function other than 0 counts only behind a multi-function function 0.
    found = [key for key in reached if key[2] == 0 or functions[(key[0], key[1], 0)][0x0E] & 0x80]
    multi = [key for key in heads if functions[key][0x0E] & 0x80]
    return BUSES * (highest + 1) + 2 * len(found) + 7 * len(multi), len(found), len(multi)


def counts(sim, list_path, machines):
    """The reads figure as Markdown, and whether every count holds."""
    list_data = open(list_path, "rb").read()
    rows = []
    ok = True
    with benchlib.Scratch() as cwd:
        for machine in machines:
            functions = benchlib.read_machine(machine)
            for mechanism in ("1", "2"):
                walk_reads, found, multi = rule(functions, mechanism)
                default, _ = port_traffic.predict(functions, mechanism, list_data)
                expected, parts = port_traffic.predict(functions, mechanism, list_data, full=True)
                measured = benchlib.sim_stats(sim, machine, mechanism, cwd, extra=("ALL",))
                measured_default = benchlib.sim_stats(sim, machine, mechanism, cwd)
                model_walk = parts["walk_devices"] + 2 * parts["stored"] + parts["probes"]
                on_top = parts["detection"] + parts["capture"] + parts.get("trial", 0)
                equal = (measured["config_reads"] == expected["config_reads"] == on_top + walk_reads
                         and model_walk == walk_reads and parts["stored"] == found
                         and measured_default["config_reads"] == default["config_reads"])
                ok = ok and equal
                highest = 16 if mechanism == "2" else 32
                rows.append([os.path.basename(machine), mechanism, f"{measured_default['records'] - 1} / {found}",
                             multi, f"256x{highest} + 2x{found} + 7x{multi} = {walk_reads}",
                             f"{parts['detection']} + {walk_reads} + {parts['capture']}"
                             + (" + 1" if "trial" in parts else ""),
                             f"{measured['config_reads']} / {expected['config_reads']}",
                             measured_default["config_reads"], "equal" if equal else "DIFFERENT"])
    header = ["machine", "mechanism", "functions stored, default / ALL", "multi-function devices",
              "walk reads with ALL by the rule", "config reads with ALL: detection + walk + capture",
              "config_reads with ALL, measured / predicted", "config_reads without ALL", "verdict"]
    return benchlib.table(header, rows), ok


def timing(sim, machines, runs):
    """The time figure as Markdown, and the largest ratio ALL / default."""
    rows = []
    worst = 0.0
    with benchlib.Scratch() as cwd:
        commands = []
        for machine in machines:
            base = [sim, "--machine", machine, "NOSCREEN", "DUMP=X.TXT"]
            commands += [(("default", machine), base), (("ALL", machine), base + ["ALL"])]
        samples = benchlib.interleaved(commands, cwd, runs, warmup=3)
    for machine in machines:
        default = statistics.median(samples[("default", machine)])
        full = statistics.median(samples[("ALL", machine)])
        worst = max(worst, full / default)
        rows.append([os.path.basename(machine), benchlib.milliseconds(default), benchlib.milliseconds(full),
                     f"{full / default:.2f}"])
    header = ["machine", "default median ms", "ALL median ms", "ALL / default"]
    return benchlib.table(header, rows), worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST, help="the list the executable carries")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("machines", nargs="+")
    args = parser.parse_args()
    machines = [os.path.abspath(m) for m in args.machines]
    text, ok = counts(os.path.abspath(args.sim), args.list, machines)
    print(text)
    times, worst = timing(os.path.abspath(args.sim), machines, args.runs)
    print(times)
    print(f"largest ratio ALL / default: {worst:.2f}")
    if not ok:
        print("full_walk.py: counts differ from the rule", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
