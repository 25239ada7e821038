#!/usr/bin/env python3
"""Port traffic: the simulator's --stats counts against the counts that the
program's rules predict, for each bundled machine and the large ones, under
each configuration mechanism.

  port_traffic.py --sim FERROLIST-SIM [--list VENDOR.PCI] MACHINE...

The prediction is worked out here from the machine file and the vendor list
alone, without the program:
  detection   32 dword reads of bus 0 through mechanism 1; under mechanism 2
              also 101 reads of the key port and one trial read of 00:00.0
  walk        one read at offset 0 per device probed: 466 under mechanism 1
              (32 on bus 0, 31 on each of buses 1-14), 226 under mechanism 2
              (16 and 15), less the devices after the 129th stored function;
              two reads (offsets 8 and 12) per function stored; one read per
              further function probed (functions 1-7 of a multi-function
              device up to and including the first absent one)
  capture     ReadLimit div 4 + 1 dwords per function, ReadLimit from the
              vendor list (FFh for a named device, a MAX value, 0 unnamed)
A mechanism-1 access is one 32-bit write and one 32-bit read; a mechanism-2
access is four 8-bit writes and one 32-bit read. Exit status 1 when any count
differs from its prediction.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import vendor_list  # noqa: E402

TABLE_SLOTS = 129
FULL_WALK_SLOTS = 4096  # the table of ALL, where memory allows
HIGHEST_BUS = 14
FULL_WALK_HIGHEST_BUS = 255
DETECTION_READS = 32
KEY_PORT_READS = 101
GLUE = (0x107D, 0x0000)
GLUE_READ_WAIT_MS = 15
GLUE_FINAL_WAIT_MS = 200


def dword0(functions, address):
    image = functions.get(address)
    if image is None:
        return 0xFFFFFFFF
    return int.from_bytes(image[0:4], "little")


def present(value):
    vendor, device = value & 0xFFFF, value >> 16
    return not (vendor in (0x0000, 0xFFFF) and device in (0x0000, 0xFFFF))


def walk(functions, mechanism, full=False):
    """(offset-0 reads of function 0, functions stored, further functions
    probed) of the bus walk; stops once the table's 129 slots are full. The
    full walk (keyword ALL) takes buses 0-255, device 0 on every bus, and
    every function 1-7 of a multi-function device, past absent ones, into a
    table of up to 4096 slots."""
    highest = 15 if mechanism == "2" else 31
    slots = FULL_WALK_SLOTS if full else TABLE_SLOTS
    device_reads, stored, probes = 0, [], 0
    for bus in range((FULL_WALK_HIGHEST_BUS if full else HIGHEST_BUS) + 1):
        for device in range(0 if bus == 0 or full else 1, highest + 1):
            device_reads += 1
            if not present(dword0(functions, (bus, device, 0))):
                continue
            stored.append((bus, device, 0))
            if len(stored) == slots:
                return device_reads, stored, probes
            if functions[(bus, device, 0)][0x0E] & 0x80 == 0:
                continue
            for function in range(1, 8):
                probes += 1
                if not present(dword0(functions, (bus, device, function))):
                    if full:
                        continue
                    break
                stored.append((bus, device, function))
                if len(stored) == slots:
                    return device_reads, stored, probes
    return device_reads, stored, probes


def predict(functions, mechanism, list_data, full=False):
    """The counts of one run, as the rules give them, and their parts; full
    for a run with ALL."""
    if mechanism == "none":
        return {"config_reads": DETECTION_READS, "port_reads": DETECTION_READS + 2, "port_writes": DETECTION_READS,
                "waited_ms": 0, "records": 1}, {"detection": DETECTION_READS}
    if mechanism == "1":
        detected = sum(present(dword0(functions, (0, d, 0))) for d in range(32))
    else:
        detected = 1 if present(dword0(functions, (0, 0, 0))) else 0
    if detected == 0:
        raise SystemExit("port_traffic.py: machines without function 0 of a bus 0 device are not modelled")
    device_reads, stored, probes = walk(functions, mechanism, full)
    capture = 0
    waited = 0
    if vendor_list.has_signature(list_data):
        ids = [(int.from_bytes(functions[a][0:2], "little"), int.from_bytes(functions[a][2:4], "little"),
                functions[a][8]) for a in stored]
        limits = [limit for _, _, limit in vendor_list.assign(list_data, ids)]
        capture = sum(limit // 4 + 1 for limit in limits)
        if any((v, d) == GLUE for v, d, _ in ids):
            waited = capture * GLUE_READ_WAIT_MS + GLUE_FINAL_WAIT_MS
    # else: no list, the program ends in the vendor phase, before the capture
    walk_reads = device_reads + 2 * len(stored) + probes
    accesses = walk_reads + capture
    parts = {"detection": DETECTION_READS, "walk_devices": device_reads, "stored": len(stored),
             "probes": probes, "capture": capture}
    records = min(max(detected + 1, len(stored) + 1), FULL_WALK_SLOTS if full else TABLE_SLOTS)
    if mechanism == "1":
        reads = DETECTION_READS + accesses
        counts = {"config_reads": reads, "port_reads": reads, "port_writes": reads}
    else:
        accesses += 1  # the trial read of 00:00.0
        parts["trial"] = 1
        counts = {"config_reads": DETECTION_READS + accesses,
                  "port_reads": DETECTION_READS + KEY_PORT_READS + accesses,
                  "port_writes": DETECTION_READS + 4 * accesses}
    counts["waited_ms"] = waited
    counts["records"] = records
    return counts, parts


def figure(sim, list_path, machines):
    """The figure as Markdown, and whether every count equals its prediction."""
    list_data = open(list_path, "rb").read()
    keys = ["config_reads", "port_reads", "port_writes", "waited_ms", "records"]
    rows = []
    failures = 0
    with benchlib.Scratch() as cwd:
        for machine in machines:
            functions = benchlib.read_machine(machine)
            for mechanism in ("1", "2", "none"):
                expected, parts = predict(functions, mechanism, list_data)
                measured = benchlib.sim_stats(sim, machine, mechanism, cwd)
                equal = all(measured[k] == expected[k] for k in keys)
                failures += not equal
                cells = [f"{measured[k]} / {expected[k]}" for k in ("config_reads", "port_reads", "port_writes")]
                if "stored" in parts:
                    how = (f"{parts['detection']} + {parts['walk_devices']} + 2x{parts['stored']} + {parts['probes']}"
                           f" + {parts['capture']}" + (" + 1" if "trial" in parts else ""))
                else:
                    how = str(parts["detection"])
                rows.append([os.path.basename(machine), mechanism, parts.get("stored", 0), how, *cells,
                             f"{measured['records']} / {expected['records']}", "equal" if equal else "DIFFERENT"])
    header = ["machine", "mechanism", "functions stored", "config reads by the rules",
              "config_reads", "port_reads", "port_writes", "records", "verdict"]
    text = benchlib.table(header, rows)
    text += ("\n\nEach count reads measured / predicted. Config reads by the rules: detection + devices probed"
             " at offset 0 + 2 per function stored + further functions probed + capture dwords"
             " (+ the mechanism-2 trial read).")
    return text, failures == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--list", default=benchlib.DELIVERED_LIST, help="the list the executable carries")
    parser.add_argument("machines", nargs="+")
    args = parser.parse_args()
    text, ok = figure(os.path.abspath(args.sim), args.list, [os.path.abspath(m) for m in args.machines])
    print(text)
    if not ok:
        print("port_traffic.py: counts differ from the rules' count", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
