#!/usr/bin/env python3
"""Runs every benchmark figure and writes bench/RESULTS.md.

  run_bench.py --sim FERROLIST-SIM --phase-bench BENCH --peak-rss PEAK
               [--output RESULTS.md] [--runs N] [--phase-runs N]

Called by the build's `bench` target (bench/run.sh builds and calls that).
The large machines are generated into machines/ below the working directory:
large-129.lspci (129 functions, the table's size, the last at 0e:1f.0) and
large-200.lspci (more functions than the table holds). Exit status 1 when a
port-traffic count differs from the rules' count.
"""
import argparse
import datetime
import os
import platform
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import capabilities  # noqa: E402
import full_walk  # noqa: E402
import kernel_path  # noqa: E402
import make_machine  # noqa: E402
import dos_vendor_phase  # noqa: E402
import linking  # noqa: E402
import port_traffic  # noqa: E402
import server  # noqa: E402
import dos_extended  # noqa: E402
import index_sort  # noqa: E402
import time_memory  # noqa: E402
import vendor_list  # noqa: E402
import vendor_phase  # noqa: E402

SEED = 1995

PROFILE_NOTES = """\
The first measurement (2026-12-22, same machine) had ferrolist-sim at 25.6 ms
against 24.0 ms for `lspci -F -xxx -nn`: slower. `perf record` of the run put
three quarters of it in the vendor data phase (19 ms of 26 ms on 129
functions, 6 ms on one function), and there in two places:

- `ApplyListEntry` (33 % of the run) walked all 129 slots once per entry of the
  list, about 20,000 entries, and copied the vendor name into every record of
  the vendor again at each of them.
- `ListReader::ReadListLine` (19 %) took each line byte by byte, every byte
  through a call, a bounds test and a terminator store.

The fixes, in `vendors/` (same names, limits and error ends; every test
green), timed by figure 4's harness:

1. `ReadListLine` takes a line's bytes up to the line end or the block's end as
   one run, and the groups of vendors that no function has skip their table
   walks. One function: 6.0 ms to 4.8 ms; 129 functions: 18.8 ms to 9.1 ms.
2. Each vendor group finds the records of its vendor once, when its VENDOR
   line opens it, and writes the vendor name there; the group's entries then
   visit only those records. 129 functions: 9.1 ms to 5.0 ms.

The phase now costs about what reading the list costs: it grows by a few
microseconds per function (figure 4). What is left is the line reader itself
and `ParseListName`.

The second round (2026-12-24) rewrote the reader for the cost per byte,
which matters most on DOS (figure 5), with the same lines, names, limits
and error ends (the differential test holds it to the reader before):
line ends found with `memchr` (REPNE SCASB in the DOS runtime), lines as
views into the block buffer with only a line across a block edge
assembled, names parsed only where a record takes them, numbers in one
pass (four hexadecimal digits and h without the general loop), the
signature searched with `memchr` on its first byte, vendor groups finding
their records by a binary search, and entries that name no record not
applied. The dump is written through a 1024-byte buffer. Vendor phase on
Linux: 4.4 ms to about 0.9 ms on one function (figure 4).

The third round (2026-12-26) put the reader in one buffer of 255 + 1024
bytes: what a block leaves unfinished (the start of a line, or the tail
that the signature may begin in) moves to the buffer's front, and the next
block is read in after it, so every line is a view into the buffer and
none is put together elsewhere; the signature line is passed over where it
is found. Same lines, names, limits, error ends and block reads (the
differential test). Before (main at 4b0ed82) and after, measured on the
same machine one after the other.

DOS, `bench/dos_vendor_phase.py` (figure 6; "reader before" is the
reference reader of the differential test, unchanged), before:

| list | bytes | named of 8 | phase s | instructions per byte | floor s | floor instructions per byte | phase / floor | reader before s | before: instructions per byte | before / floor |
|---|---|---|---|---|---|---|---|---|---|---|
| full (data/Vendor.PCI) | 979028 | 8 | 2.49 | 7.6 | 0.65 | 2.0 | 3.9 | 21.73 | 66.6 | 33.6 |
| era (Vendor.ERA) | 117096 | 8 | 0.34 | 8.8 | 0.08 | 2.0 | 4.4 | 2.49 | 63.8 | 32.1 |

after:

| list | bytes | named of 8 | phase s | instructions per byte | floor s | floor instructions per byte | phase / floor | reader before s | before: instructions per byte | before / floor |
|---|---|---|---|---|---|---|---|---|---|---|
| full (data/Vendor.PCI) | 979028 | 8 | 2.43 | 7.4 | 0.65 | 2.0 | 3.8 | 21.75 | 66.7 | 33.7 |
| era (Vendor.ERA) | 117096 | 8 | 0.34 | 8.6 | 0.08 | 2.0 | 4.3 | 2.49 | 63.9 | 32.1 |

In seconds to four places: full list 2.4876 to 2.4286, era list 0.3435 to
0.3356; VLINES.EXE (the signature search and every line, nothing parsed)
1.7286 to 1.6752 and 0.2203 to 0.2169. FERRO.EXE's code went from 35,072
to 34,656 bytes (program image 39,424 to 38,912); it still holds 134
records.

Linux, `bench/vendor_phase.py` (figure 4), 10 rounds of 300 runs per row,
before and after taking turns; median ms is the median of the rounds'
medians, min ms the fastest run of all rounds. The machine was shared
(load 8 to 24 on 15 processors), so single rounds differed by up to half
again; before:

| list read from | functions | named | median ms | min ms | bytes read | MB/s | µs per function over 1 |
|---|---|---|---|---|---|---|---|
| Vendor.PCI | 1 | 0 | 1.04 | 0.78 | 979028 | 937 |  |
| Vendor.PCI | 16 | 12 | 0.95 | 0.76 | 979028 | 1025 | -1.3 |
| Vendor.PCI | 129 | 105 | 1.08 | 0.82 | 979028 | 911 | 0.3 |
| executable | 1 | 0 | 1.02 | 0.87 | 1156188 | 1134 |  |
| executable | 16 | 12 | 1.06 | 0.88 | 1156188 | 1096 | 0.7 |
| executable | 129 | 105 | 1.19 | 0.90 | 1156188 | 968 | 0.2 |

after:

| list read from | functions | named | median ms | min ms | bytes read | MB/s | µs per function over 1 |
|---|---|---|---|---|---|---|---|
| Vendor.PCI | 1 | 0 | 1.02 | 0.73 | 979028 | 955 |  |
| Vendor.PCI | 16 | 12 | 0.93 | 0.74 | 979028 | 1058 | 0.7 |
| Vendor.PCI | 129 | 105 | 1.03 | 0.77 | 979028 | 951 | 0.3 |
| executable | 1 | 0 | 1.04 | 0.80 | 1156212 | 1117 |  |
| executable | 16 | 12 | 1.14 | 0.86 | 1156212 | 1019 | 4.0 |
| executable | 129 | 105 | 1.14 | 0.90 | 1156212 | 1014 | 0.8 |

Instructions per phase, which the load does not move (`valgrind
--tool=callgrind --toggle-collect='ferro::LoadVendorList*'` over 10 runs of
`ferro_vendor_phase_bench` on the same machine files):

| list read from | functions | before | after | change |
|---|---|---|---|---|
| Vendor.PCI | 1 | 5,162,664 | 4,944,869 | -4.2 % |
| Vendor.PCI | 16 | 5,359,709 | 5,142,127 | -4.1 % |
| Vendor.PCI | 129 | 6,643,191 | 6,425,780 | -3.3 % |
| executable | 1 | 5,275,847 | 4,996,994 | -5.3 % |
| executable | 16 | 5,472,892 | 5,194,712 | -5.1 % |
| executable | 129 | 6,756,375 | 6,478,368 | -4.1 % |
"""


def version_of(command):
    try:
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        return out.stdout.decode(errors="replace").strip().splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--phase-bench", required=True)
    parser.add_argument("--peak-rss", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST)
    parser.add_argument("--output", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS.md"))
    parser.add_argument("--runs", type=int, default=50, help="process runs per command (figure 2)")
    parser.add_argument("--phase-runs", type=int, default=300, help="phase runs per row (figure 4)")
    parser.add_argument("--linux", help="ferrolist, the program for real hardware (figure 6)")
    parser.add_argument("--sim-static", help="ferrolist-sim linked statically (figure 6)")
    parser.add_argument("--dos", help="the DOS sub-build with the benchmark programs (figure 5)")
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--guest-ferrolist", help="ferrolist linked statically, for the QEMU guest (figure 8)")
    parser.add_argument("--guest-kernel", help="the QEMU guest's vmlinuz (figure 8)")
    parser.add_argument("--build-type", default="")
    parser.add_argument("--sanitize", default="")
    args = parser.parse_args()
    sim = os.path.abspath(args.sim)
    phase_bench = os.path.abspath(args.phase_bench)
    peak_rss = os.path.abspath(args.peak_rss)
    list_path = os.path.abspath(args.list)

    with open(list_path, "rb") as f:
        if not vendor_list.has_signature(f.read()):
            print(f"run_bench.py: {list_path} holds no vendor list; the figures need the delivered list",
                  file=sys.stderr)
            return 1

    os.makedirs("machines", exist_ok=True)
    large = os.path.abspath("machines/large-129.lspci")
    overfull = os.path.abspath("machines/large-200.lspci")
    for path, count in ((large, 129), (overfull, 200)):
        with open(path, "w", encoding="ascii") as f:
            f.write(make_machine.machine_text(count, list_path, SEED))

    print("figure 1: port traffic", flush=True)
    traffic, traffic_ok = port_traffic.figure(sim, list_path, benchlib.bundled_machines() + [large, overfull])
    print(traffic)
    print("figure 2 and 3: whole-process time and memory", flush=True)
    timing, memory, times = time_memory.figure(sim, phase_bench, peak_rss, large, list_path, args.runs)
    print(timing)
    print(memory)
    print("figure 4: the vendor phase alone", flush=True)
    phase, phase_results = vendor_phase.figure(sim, phase_bench, list_path, args.phase_runs, SEED)

    print("figure 12: the index of records on grown tables", flush=True)
    if shutil.which("valgrind"):
        sort_text, sort_results = index_sort.figure(phase_bench, sim, list_path, SEED)
    else:
        sort_text, sort_results = "Not measured: valgrind is not installed (tools/setup.sh bench).", None
    print(phase)
    print("figure 5: the complete walk (ALL)", flush=True)
    walk_counts, walk_ok = full_walk.counts(sim, list_path, benchlib.bundled_machines())
    print(walk_counts)
    walk_times, walk_worst = full_walk.timing(sim, benchlib.bundled_machines(), args.runs)
    print(walk_times)

    print("figure 9: the capability decode (CAPS)", flush=True)
    caps_counts, caps_ok = capabilities.counts(sim, list_path, benchlib.bundled_machines() + [large])
    print(caps_counts)
    caps_times, caps_ratio, caps_medians = capabilities.timing(sim, large, args.runs)
    print(caps_times)

    dos_text = "Not measured: run with --dos (the DOS sub-build) and DOSBox installed."
    dos_results = None
    if args.dos:
        print("figure 6: the vendor phase on DOS", flush=True)
        dos_text, dos_results = dos_vendor_phase.figure(args.dosbox, os.path.abspath(args.dos), list_path)
        print(dos_text)
    linking_text = "Not measured: run with --linux and --sim-static."
    if args.linux and args.sim_static:
        print("figure 7: static or dynamic linking", flush=True)
        linking_text, _, _ = linking.figure(sim, os.path.abspath(args.sim_static), os.path.abspath(args.linux),
                                            peak_rss, large, args.runs)
        print(linking_text)

    print("figure 10: ALL on a server", flush=True)
    server_text, (server_time, server_memory) = server.figure(
        sim, peak_rss, server.SERVER, args.runs, os.path.abspath(args.sim_static) if args.sim_static else None)
    print(server_text)

    if args.guest_ferrolist and args.guest_kernel:
        print("figure 8: the Linux build's kernel path against --ports", flush=True)
        kernel_text = kernel_path.figure(os.path.abspath(args.guest_ferrolist), os.path.abspath(args.guest_kernel))
        print(kernel_text)
    else:  # it needs QEMU and a guest kernel: the figure measured before stays
        kernel_text = kernel_path.previous(args.output) or (
            "Not measured: run with --guest-ferrolist and --guest-kernel, or bench/kernel_path.py --update.")

    cpus, model = benchlib.machine_info()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    build = f"{args.build_type or 'default'} build" + (", sanitizers on" if args.sanitize in ("ON", "1", "TRUE")
                                                      else ", no sanitizers")
    verdict = "equal to the rules' count on every machine" if traffic_ok else "**DIFFERENT from the rules' count**"
    faster = times["ours"] < times["lspci_nn"] and times["ours"] < times["lspci_vv"]
    lines = [
        "# Benchmarks",
        "",
        "Written by `bench/run.sh` (or `cmake --build <build> --target bench`); do not edit by hand.",
        "",
        f"- Date: {now}",
        f"- Machine: {cpus} processors (nproc), {model}, {platform.system()} {platform.release()}",
        f"- Ferrolist: {build}; {version_of(['c++', '--version'])}",
        f"- Peer: {version_of(['lspci', '--version'])}, pci.ids of Debian's `pci.ids` package",
        f"- Vendor list: {os.path.relpath(list_path, benchlib.ROOT)}, {os.path.getsize(list_path)} bytes,"
        " appended to the executables by the build",
        f"- Large machines: `bench/make_machine.py --functions 129` and `--functions 200`, seed {SEED}",
        "",
        "## Summary",
        "",
        f"- Port traffic: {verdict}.",
        f"- Whole run on the 129-function machine: ferrolist-sim {benchlib.milliseconds(times['ours'])} ms,"
        f" `lspci -xxx -nn` {benchlib.milliseconds(times['lspci_nn'])} ms"
        f" (ratio {times['ours'] / times['lspci_nn']:.2f}), `lspci -vv` {benchlib.milliseconds(times['lspci_vv'])} ms"
        f" (ratio {times['ours'] / times['lspci_vv']:.2f}): "
        + ("faster than lspci on the same file." if faster else "**not faster than lspci**.")
        + f" The listing: {benchlib.milliseconds(times['listing'])} ms, ratio to `lspci -vv`"
        f" {times['listing'] / times['lspci_vv']:.2f}.",
    ]
    if dos_results:
        full = dos_results["full (data/Vendor.PCI)"]
        era = dos_results["era (Vendor.ERA)"]
        lines.append(f"- DOS vendor phase (DOSBox, 3000 cycles): the copy FERRO.EXE carries, through its index,"
                     f" {full['indexed_s']:.2f} s; the same list as VENDOR.PCI, read whole, {full['phase_s']:.2f} s"
                     f" ({full['phase_s'] / full['floor_s']:.1f}x the block-read floor of {full['floor_s']:.2f} s;"
                     f" the reader before {full['before_s']:.2f} s), era list {era['phase_s']:.2f} s.")
    lines.append("- Vendor phase on Linux (figure 4, medians, 1/16/129 functions): the list read whole from"
                 " Vendor.PCI " + "/".join(f"{phase_results[(n, 'Vendor.PCI')]['median_ns'] / 1e6:.2f}"
                                          for n in vendor_phase.SIZES)
                 + " ms; the executable's copy through its index "
                 + "/".join(f"{phase_results[(n, 'executable')]['median_ns'] / 1e6:.2f}" for n in vendor_phase.SIZES)
                 + " ms.")
    if sort_results:
        low, high = sort_results[index_sort.SIZES[0]], sort_results[index_sort.SIZES[-1]]
        lines.append(f"- The index of records on tables ALL grew: {low[1] / low[0]:.0f} instructions per function at"
                     f" {low[0]} functions, {high[1] / high[0]:.0f} at {high[0]} (figure 12).")
    lines += [
        f"- ALL on the 605-function server: ferrolist-sim {server_time:.2f} of lspci -xxx -nn's time,"
        f" {server_memory:.2f} of its peak memory.",
        "- ALL: configuration reads "
        + ("equal to the rule on every bundled machine" if walk_ok else "**DIFFERENT from the rule**")
        + f"; a run with ALL takes at most {walk_worst:.2f} times as long as the same run without it.",
        "- CAPS: configuration reads "
        + ("equal to the rule on every machine" if caps_ok else "**DIFFERENT from the rule**")
        + f"; the listing `ALL CAPS` on the 129-function machine takes {caps_ratio:.2f} of `lspci -F -vv`'s time"
        + (" (at most 0.35)." if caps_ratio <= capabilities.TARGET_RATIO else " (**more than 0.35**)."),
        "",
        "## 1. Port traffic",
        "",
        "`ferrolist-sim --machine M --mechanism 1|2|none --stats S NOSCREEN` for every bundled machine and the"
        " large ones, from an empty working directory (the list appended to the executable is read), against"
        " the count that the program's rules predict from the machine file and the vendor list alone"
        " (`bench/port_traffic.py`). Detection reads 32 dwords through mechanism 1 (under mechanism 2 also"
        " 101 key-port reads and one trial read); the walk reads offset 0 of 466 devices under mechanism 1 and"
        " 226 under mechanism 2 (fewer when the table fills up first: large-200), 2 dwords per function stored"
        " and 1 per further function probed; the capture ReadLimit div 4 + 1 dwords per function. A"
        " mechanism-1 access is one port write and one port read, a mechanism-2 access four writes and one"
        " read.",
        "",
        traffic,
        "",
        "## 2. Whole-process time",
        "",
        "Commands (`bench/time_memory.py`), each from an empty working directory; LARGE is"
        " machines/large-129.lspci:",
        "",
        "    ferrolist-sim --machine LARGE NOSCREEN DUMP=X.TXT",
        "    lspci -F LARGE -xxx -nn",
        "    lspci -F LARGE -vv",
        "    wc -l data/Vendor.PCI; wc -l /usr/share/misc/pci.ids",
        "    ferrolist-sim --machine LARGE --mechanism none NOSCREEN",
        "    lspci -n -F LARGE -xxx",
        "",
        timing,
        "",
        "## 3. Memory",
        "",
        "Peak resident size (`ru_maxrss` of the command, run by the small launcher `ferro_peak_rss`), median"
        " of five runs:",
        "",
        memory,
        "",
        "## 4. The vendor phase alone",
        "",
        "`ferro_vendor_phase_bench --machine M [--program ferrolist-sim] --runs N` (`bench/vendor_phase.py`):"
        " one scan of the machine, then `LoadVendorList` timed N times on its table.",
        "",
        phase,
        "",
        "## 5. The complete walk (ALL)",
        "",
        "`ferrolist-sim --machine M --mechanism 1|2 --stats S ALL NOSCREEN` for every bundled machine"
        " (`bench/full_walk.py`), from an empty working directory. With ALL the walk reads offset 0 of"
        " 256 x 32 devices (256 x 16 under mechanism 2), 2 dwords per function stored and 7 per"
        " multi-function device (functions 1-7, none passed over). Detection comes on top: 32 reads of bus 0"
        " through mechanism 1, under mechanism 2 also the trial read of 00:00.0 (the + 1); the walk then reads"
        " bus 0 afresh. So does the capture, ReadLimit div 4 + 1 dwords per function. The predicted count is"
        " `bench/port_traffic.py`'s model of the walk with ALL; the rule is counted from the machine file alone.",
        "",
        walk_counts,
        "",
        "Time: `ferrolist-sim --machine M NOSCREEN DUMP=X.TXT` with and without ALL, each from an empty working"
        f" directory, {args.runs} interleaved runs of each after 3 warm-up runs, medians:",
        "",
        walk_times,
        "",
        "## 6. The vendor phase on DOS",
        "",
        "`bench/dos_vendor_phase.py --dos <build>/dos` runs the DOS benchmark programs of `bench/dos/` in DOSBox.",
        "",
        dos_text,
        "",
        "## 7. Static or dynamic linking",
        "",
        "`bench/linking.py` (LARGE as in figure 2):",
        "",
        linking_text,
        "",
        kernel_path.SECTION,
        "",
        kernel_path.INTRODUCTION,
        "",
        kernel_text,
        "",
        "## 9. The capability decode (CAPS)",
        "",
        "`ferrolist-sim --machine M --mechanism 1|2 --stats S ALL CAPS NOSCREEN` for every bundled machine and"
        " LARGE (`bench/capabilities.py`), from an empty working directory. With CAPS a function is read to its"
        " limit L, FFh unless its list entry sets a MAX, and takes L div 4 + 1 dwords; the rest of the run reads"
        " what it reads with ALL alone. The rule is counted from the machine file and the vendor list on top of"
        " `bench/port_traffic.py`'s model of the walk with ALL.",
        "",
        caps_counts,
        "",
        f"Time: the listing on LARGE (standard output redirected, the pager fed by `--keys`), {args.runs}"
        " interleaved runs of each after 3 warm-up runs, medians, against `lspci -F LARGE -vv`:",
        "",
        caps_times,
        "",
        server.SECTION,
        "",
        "`bench/server.py`: the bundled two-socket server (`data/machines/server-2s.lspci`, 605 functions,"
        " written by `tools/machines/make_server_machine.py`), the table of ALL grown past 129 slots, every"
        " function dumped, against lspci on the same file:",
        "",
        server_text,
        "",
        dos_extended.SECTION,
        "",
        dos_extended.INTRODUCTION,
        "",
        benchlib.previous_section(args.output, dos_extended.SECTION, dos_extended.INTRODUCTION)
        or "Not measured: run bench/dos_extended.py --update bench/RESULTS.md.",
        "",
        "## 12. The index of records on grown tables",
        "",
        "The vendor phase orders the present records by vendor and device ID once (`bench/index_sort.py`):"
        " in four byte passes for a table that ALL grew past 129 slots, so the instructions per function stay"
        " flat where the insertion sort before grew with the table (61 M instructions at 4,000 functions).",
        "",
        sort_text,
        "",
        "## Profile and fixes",
        "",
        PROFILE_NOTES,
        "## Commands",
        "",
        "    bench/run.sh                        # configure build-bench (Release), build, run all, write this file",
        "    cmake --build build-bench --target bench",
        "    bench/make_machine.py --functions 129 -o large.lspci",
        "    bench/index_sort.py --phase-bench build-bench/ferro_vendor_phase_bench --sim build-bench/ferrolist-sim",
        "    bench/port_traffic.py --sim build-bench/ferrolist-sim data/machines/*.lspci large.lspci",
        "    bench/time_memory.py --sim build-bench/ferrolist-sim --phase-bench build-bench/ferro_vendor_phase_bench \\",
        "        --peak-rss build-bench/ferro_peak_rss --machine large.lspci",
        "    bench/vendor_phase.py --sim build-bench/ferrolist-sim --phase-bench build-bench/ferro_vendor_phase_bench",
        "    bench/full_walk.py --sim build-bench/ferrolist-sim data/machines/*.lspci",
        "    bench/dos_vendor_phase.py --dos build-bench/dos",
        "    bench/linking.py --sim build-bench/ferrolist-sim --sim-static build-bench/ferrolist-sim-static \\",
        "        --linux build-bench/ferrolist --peak-rss build-bench/ferro_peak_rss --machine large.lspci",
        "    bench/kernel_path.py --ferrolist build-test/qemu/static/ferrolist \\",
        "        --kernel build-test/qemu/cache/vmlinuz-VERSION --update bench/RESULTS.md",
        "    bench/capabilities.py --sim build-bench/ferrolist-sim --large large.lspci data/machines/*.lspci",
        "    bench/dos_extended.py --guest build-test/dos-qemu-guest --dos build-test/dos --update bench/RESULTS.md",
        "",
    ]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.output}")
    return 0 if traffic_ok and walk_ok and caps_ok else 1


if __name__ == "__main__":
    sys.exit(main())
