#!/usr/bin/env python3
"""Whole-process time and memory: ferrolist-sim against lspci on the same
machine file, in the same run.

  time_memory.py --sim FERROLIST-SIM --phase-bench BENCH --peak-rss PEAK --machine LARGE [--runs N]

Sides, each run from an empty working directory (so the simulator reads the
list appended to its executable, as an installed program does):
  ferrolist-sim --machine LARGE NOSCREEN DUMP=X.TXT   the full delivered list
  lspci -F LARGE -xxx -nn                            Debian's pci.ids
  lspci -F LARGE -vv                                 Debian's pci.ids
and the floors: streaming each list once (wc -l), the simulator's start-up
with no list (--mechanism none: it ends after the banner, before the vendor
phase), and lspci with no names (-n). The runs of all commands are
interleaved, so that a slow spell of the machine hits every side alike; the
figure is the median.

Memory: the peak resident size of each side, the heap that the device
records take (records handed out x the size of one record), and the peak of
the simulator with a list five times as long in the working directory: the
list is read block by block and never held whole, so the peak stays put.
"""
import argparse
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import list_format  # noqa: E402

PCI_IDS = "/usr/share/misc/pci.ids"


def padded_list(list_path, target, factor):
    """The list with comment lines after its header, factor times as long;
    it names exactly what the list names."""
    data = open(list_path, "rb").read()
    at = list_format.header_end(data)
    filler_line = b";" + b" padding" * 15 + list_format.LINE_END
    count = (factor - 1) * len(data) // len(filler_line)
    with open(target, "wb") as f:
        f.write(data[:at] + filler_line * count + data[at:])
    return os.path.getsize(target)


def figure(sim, phase_bench, peak_rss, machine, list_path, runs, warmup=3):
    texts = []
    memory = []
    with benchlib.Scratch() as cwd:
        ferro = [sim, "--machine", machine, "NOSCREEN", "DUMP=X.TXT"]
        commands = [
            ("ferrolist-sim NOSCREEN DUMP=X.TXT", ferro),
            ("lspci -F -xxx -nn", ["lspci", "-F", machine, "-xxx", "-nn"]),
            ("lspci -F -vv", ["lspci", "-F", machine, "-vv"]),
            ("floor: wc -l Vendor.PCI", ["wc", "-l", list_path]),
            ("floor: wc -l pci.ids", ["wc", "-l", PCI_IDS]),
            ("floor: ferrolist-sim, no list (--mechanism none)", [sim, "--machine", machine, "--mechanism", "none",
                                                                  "NOSCREEN"]),
            ("floor: lspci -n -F -xxx (no names)", ["lspci", "-n", "-F", machine, "-xxx"]),
            ("ferrolist-sim, the listing (output redirected)", [sim, "--machine", machine]),
        ]
        samples = benchlib.interleaved(commands, cwd, runs, warmup)
        medians = {name: statistics.median(s) for name, s in samples.items()}
        ours = medians[commands[0][0]]
        rows = []
        for name, command in commands:
            s = samples[name]
            ratio = ours / medians[name]
            rows.append([name, benchlib.milliseconds(medians[name]), benchlib.milliseconds(min(s)),
                         benchlib.milliseconds(max(s)), f"{ratio:.2f}"])
        texts.append(benchlib.table(["command", "median ms", "min ms", "max ms", "ferrolist-sim / this"], rows))
        texts.append(
            f"\n{runs} interleaved runs of each command after {warmup} warm-up runs, medians. A ratio below 1 means"
            " ferrolist-sim is faster than that command on the same machine file."
            f" Against lspci -xxx -nn: **{ours / medians[commands[1][0]]:.2f}**;"
            f" against lspci -vv: **{ours / medians[commands[2][0]]:.2f}**."
            f" Vendor.PCI holds {os.path.getsize(list_path)} bytes, pci.ids {os.path.getsize(PCI_IDS)}.")
        listing = medians[commands[7][0]]
        texts.append(f" The listing alone (`ferrolist-sim --machine LARGE`, standard output redirected) against lspci"
                     f" -vv: **{listing / medians[commands[2][0]]:.2f}**.")
        times = {"ours": ours, "lspci_nn": medians[commands[1][0]], "lspci_vv": medians[commands[2][0]],
                 "listing": listing}

        # Memory.
        rss = {}
        for name, command in commands[:3] + commands[5:6]:
            rss[name] = statistics.median(benchlib.peak_rss_kib(peak_rss, command, cwd) for _ in range(5))
        stats = benchlib.sim_stats(sim, machine, "1", cwd, extra=())
        probe = benchlib.run([phase_bench, "--machine", machine, "--program", sim, "--runs", "1"], cwd)
        record_bytes = int(benchlib.parse_stats(probe.stdout.decode())["record_bytes"])
        padded = os.path.join(cwd, "Vendor.PCI")
        padded_bytes = padded_list(list_path, padded, 5)
        rss_padded = statistics.median(benchlib.peak_rss_kib(peak_rss, ferro, cwd) for _ in range(5))
        os.remove(padded)
        shutil.rmtree(os.path.join(cwd, "X.TXT"), ignore_errors=True)
    rows = [[name, f"{kib:.0f}"] for name, kib in rss.items()]
    rows.append([f"ferrolist-sim NOSCREEN DUMP=X.TXT, a {padded_bytes}-byte Vendor.PCI in the working directory",
                 f"{rss_padded:.0f}"])
    memory.append(benchlib.table(["run", "peak resident KiB"], rows))
    records = stats["records"]
    stored = int(benchlib.parse_stats(probe.stdout.decode())["functions"])
    memory.append(
        f"\nDevice records on the heap: {records} records for {stored} functions stored (one per function and"
        f" the spare slot after the last, at most the table's 129) x {record_bytes} bytes ="
        f" **{records * record_bytes} bytes**. The vendor list is read"
        f" through one 1024-byte block and a line of at most 255 bytes: with a list"
        f" {padded_bytes / os.path.getsize(list_path):.0f} times as long the peak moves by"
        f" {rss_padded - rss[commands[0][0]]:+.0f} KiB.")
    return "\n".join(texts), "\n".join(memory), times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--phase-bench", required=True)
    parser.add_argument("--peak-rss", required=True)
    parser.add_argument("--machine", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    timing, memory, _ = figure(os.path.abspath(args.sim), os.path.abspath(args.phase_bench), os.path.abspath(args.peak_rss),
                     os.path.abspath(args.machine),
                     os.path.abspath(args.list), args.runs)
    print(timing)
    print()
    print(memory)


if __name__ == "__main__":
    main()
