#!/usr/bin/env python3
"""Static or dynamic linking: start-up and whole-run time and peak memory of
ferrolist (the program for real hardware, linked statically by default) and
of ferrolist-sim linked both ways, beside lspci.

  linking.py --sim SIM --sim-static SIM-STATIC --linux FERROLIST --peak-rss PEAK --machine LARGE [--runs N]

ferrolist needs the ports of real hardware (ioperm); where the kernel
refuses them it ends with status 2 before any output, and its figures are
then those of its start-up up to that point, which is what linking
changes. Each command runs from an empty working directory, so the
simulator reads the list appended to its own executable, which for a
static executable lies behind a larger program image.
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


def figure(sim, sim_static, linux, peak_rss, machine, runs):
    with benchlib.Scratch() as cwd:
        probe = subprocess.run([linux, "--ports"], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        linux_note = ("ends with status 2 at the refused ports, before any output" if probe.returncode == 2
                      else f"ends with status {probe.returncode}")
        commands = [
            ("ferrolist --ports (static), start-up to the port check", [linux, "--ports"]),
            ("ferrolist-sim (dynamic) NOSCREEN DUMP=X.TXT", [sim, "--machine", machine, "NOSCREEN", "DUMP=X.TXT"]),
            ("ferrolist-sim (static) NOSCREEN DUMP=X.TXT", [sim_static, "--machine", machine, "NOSCREEN",
                                                            "DUMP=X.TXT"]),
            ("ferrolist-sim (dynamic), no list (--mechanism none)", [sim, "--machine", machine, "--mechanism", "none",
                                                                     "NOSCREEN"]),
            ("ferrolist-sim (static), no list (--mechanism none)", [sim_static, "--machine", machine, "--mechanism",
                                                                    "none", "NOSCREEN"]),
            ("lspci -F -xxx -nn", ["lspci", "-F", machine, "-xxx", "-nn"]),
        ]
        samples = benchlib.interleaved(commands, cwd, runs, check=False)
        rows = []
        rss = {}
        for name, command in commands:
            rss[name] = statistics.median(benchlib.peak_rss_kib(peak_rss, command, cwd, check=False)
                                          for _ in range(5))
            rows.append([name, benchlib.milliseconds(statistics.median(samples[name])),
                         benchlib.milliseconds(min(samples[name])), f"{rss[name]:.0f}"])
    lspci = rss["lspci -F -xxx -nn"]
    text = benchlib.table(["command", "median ms", "min ms", "peak resident KiB"], rows)
    sizes = ", ".join(f"{os.path.basename(os.path.dirname(p)) + '/' if p == sim_static else ''}"
                      f"{os.path.basename(p)} {os.path.getsize(p)} bytes" for p in (linux, sim, sim_static))
    text += (f"\n\n{runs} interleaved runs after 3 warm-up runs, medians; peak resident size the median of five runs."
             f" ferrolist here {linux_note}. Peak resident size against lspci -xxx -nn ({lspci:.0f} KiB):"
             f" ferrolist {rss[commands[0][0]] / lspci:.2f}, ferrolist-sim dynamic"
             f" {rss[commands[1][0]] / lspci:.2f}, static {rss[commands[2][0]] / lspci:.2f}."
             f" Executables: {sizes}.")
    return text, {name: statistics.median(s) for name, s in samples.items()}, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--sim-static", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--peak-rss", required=True)
    parser.add_argument("--machine", required=True)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    text, _, _ = figure(*(os.path.abspath(p) for p in (args.sim, args.sim_static, args.linux, args.peak_rss,
                                                        args.machine)), args.runs)
    print(text)


if __name__ == "__main__":
    main()
