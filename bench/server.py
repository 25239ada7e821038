#!/usr/bin/env python3
"""ALL on a server: ferrolist-sim against lspci on the bundled two-socket
server of 605 functions, time and peak memory.

  server.py --sim FERROLIST-SIM --peak-rss PEAK [--sim-static FERROLIST-SIM-STATIC] [--machine FILE] [--runs N]

Sides, from an empty working directory (the simulator reads the list
appended to its executable):
  ferrolist-sim --machine SERVER ALL NOSCREEN DUMP=X.TXT   every function dumped
  lspci -F SERVER -xxx -nn                                Debian's pci.ids
runs interleaved, medians; peak resident size of each, the median of five.
With --sim-static also ferrolist-sim linked statically, as ferrolist is:
most of the dynamic one's peak is the shared C++ runtime.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SERVER = os.path.join(benchlib.ROOT, "data", "machines", "server-2s.lspci")


SECTION = "## 10. ALL on a server"


def figure(sim, peak_rss, machine, runs, sim_static=None, warmup=3):
    """The figure as Markdown, and (time ratio, memory ratio of the static
    build, or of the dynamic one without it)."""
    with benchlib.Scratch() as cwd:
        ours = [sim, "--machine", machine, "ALL", "NOSCREEN", "DUMP=X.TXT"]
        theirs = ["lspci", "-F", machine, "-xxx", "-nn"]
        commands = [("ferrolist-sim ALL NOSCREEN DUMP=X.TXT", ours), ("lspci -F -xxx -nn", theirs)]
        if sim_static:
            commands.append(("ferrolist-sim (static) ALL NOSCREEN DUMP=X.TXT", [sim_static] + ours[1:]))
        samples = benchlib.interleaved(commands, cwd, runs, warmup)
        medians = {name: statistics.median(s) for name, s in samples.items()}
        rss = {name: statistics.median(benchlib.peak_rss_kib(peak_rss, command, cwd) for _ in range(5))
               for name, command in commands}
        stats = benchlib.sim_stats(sim, machine, "1", cwd, extra=("ALL",))
    ours_name, theirs_name = commands[0][0], commands[1][0]
    time_ratio = medians[ours_name] / medians[theirs_name]
    memory_ratio = rss[ours_name] / rss[theirs_name]
    static_name = commands[2][0] if sim_static else None
    rows = [[name, benchlib.milliseconds(medians[name]), benchlib.milliseconds(min(samples[name])),
             benchlib.milliseconds(max(samples[name])), f"{rss[name]:.0f}"] for name, _ in commands]
    text = benchlib.table(["command", "median ms", "min ms", "max ms", "peak resident KiB"], rows)
    text += (f"\n\n{runs} interleaved runs of each after {warmup} warm-up runs, medians; `{os.path.basename(machine)}`"
             f" holds {stats['records'] - 1} functions ({stats['records']} device records with the spare one)."
             f" Time: ferrolist-sim / lspci **{time_ratio:.2f}**; peak memory: **{memory_ratio:.2f}**")
    if static_name:
        static_ratio = rss[static_name] / rss[theirs_name]
        text += (f", linked statically as ferrolist is **{static_ratio:.2f}**"
                 f" (time {medians[static_name] / medians[theirs_name]:.2f}): of the dynamic build's peak,"
                 f" {rss[ours_name] - rss[static_name]:.0f} KiB are the shared C++ runtime's pages.")
        return text, (time_ratio, static_ratio)
    return text + ".", (time_ratio, memory_ratio)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--peak-rss", required=True)
    parser.add_argument("--sim-static")
    parser.add_argument("--machine", default=SERVER)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    text, _ = figure(os.path.abspath(args.sim), os.path.abspath(args.peak_rss), os.path.abspath(args.machine),
                     args.runs, os.path.abspath(args.sim_static) if args.sim_static else None)
    print(text)


if __name__ == "__main__":
    main()
