#!/usr/bin/env python3
"""Proves the Linux build of ferrolist on QEMU's PC (i440FX/PIIX3) and Q35
(ICH9) machines, on a Q35 with PCI Express root ports, a PCI-to-PCI
bridge and expander buses at 80h and FEh (q35-bridges), on a Q35 with a PCI
Express switch (q35-switch) and on a Q35 with PCI Express cards (q35-caps),
against what the guest's own Linux kernel sees of the same machine, and replays the guest's
lspci -xxx through ferrolist-sim. Without ALL the program must list exactly
what the walk of buses 0-14 reaches; with ALL every function the kernel
shows.

  qemu_check.py prepare --source DIR --work DIR
      builds ferrolist as a static binary in WORK/static and takes the kernel
      out of Debian's kernel image package into WORK/cache.
  qemu_check.py run --machine pc|q35|q35-bridges|q35-switch|q35-caps|q35-server --source DIR --work DIR --sim SIM [--save]
                 [--lockdown]
      boots the guest once (ferrolist DEBUG, default, DETAIL, NOSCREEN
      DUMP=GUEST.DMP, ALL and NOSCREEN ALL DUMP=ALL.DMP through the kernel's
      files and again with --ports through the raw ports, ALL and NOSCREEN
      ALL DUMP=ALL.DMP as a user other than root, ALL CAPS both ways, lspci
      -xxx, lspci -vv and the sysfs config files), compares (ALL CAPS with
      lspci -vv through caps_compare.py), and
      replays both the fresh capture and the committed one in data/machines.
      The two paths must give the same bytes (but for DEBUG's first line),
      the user's run root's first 64 bytes of every function and one line
      on standard error. NOSCREEN ALL DUMP= IRQ as root reads the BIOS's
      routing table from /dev/mem: it must equal ferrolist-sim on the fresh
      capture and the BIOS area the guest saved, and agree with biosdecode
      on that area; as the user (and under lockdown as root) the refused
      /dev/mem is the run's last line. --lockdown boots the kernel with
      lockdown=integrity: --ports must be refused with status 2, the kernel
      path must still list every function.
      The guest's ferrolist reads the vendor list appended to itself; the
      replays read data/Vendor.PCI, so they also prove the two the same.
      --save writes the fresh capture to data/machines/qemu-MACHINE.lspci.
  qemu_check.py replay --machine pc|q35|q35-bridges|q35-switch|q35-caps --source DIR --sim SIM
      without QEMU: replays the committed capture and checks the listing, the
      DETAIL listing's layout and the dump against the capture's registers,
      and ALL CAPS against the host's lspci -F CAPTURE -vv.

Everything generated stays under WORK. Exit status 0 when every check holds.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import guest
from compare import (CAPS_RUN, EXT_RUN, DUMP_NAME, DUMP_NAMES, LSPCI_VV, RUNS, address, check_guest, check_irq, check_paths,
                     check_replay, read_capture, sim_run, walk)

PREPARED = "prepared.json"


def fail(messages):
    for message in messages:
        print(f"FAIL: {message}")
    return 1


def tools_or_fail():
    missing = guest.missing_tools()
    if missing:
        print(f"The QEMU test needs the Debian packages {guest.PACKAGES}:")
        for message in missing:
            print(f"  {message}")
        return False
    return True


def prepare(args):
    if not tools_or_fail():
        return 1
    static = os.path.join(args.work, "static")
    configure = [args.cmake, "-S", args.source, "-B", static, "-DFERRO_STATIC=ON", "-DFERRO_TESTS=OFF",
                 "-DFERRO_SANITIZE=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
    if args.cxx:
        configure.append(f"-DCMAKE_CXX_COMPILER={args.cxx}")
    for command in (configure, [args.cmake, "--build", static, "--target", "ferrolist", "-j4"]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=900)
        if done.returncode != 0:
            return fail([f"{' '.join(command)} failed:\n{done.stdout[-3000:]}{done.stderr[-3000:]}"])
    ferrolist = os.path.join(static, "ferrolist")
    if not guest.is_static(ferrolist):
        return fail([f"{ferrolist} is not linked statically"])
    try:
        kernel, version = guest.fetch_kernel(os.path.join(args.work, "cache"))
    except (guest.GuestError, subprocess.SubprocessError) as error:
        return fail([str(error)])
    with open(os.path.join(args.work, PREPARED), "w") as f:
        json.dump({"ferrolist": ferrolist, "kernel": kernel, "kernel_version": version}, f)
    print(f"static ferrolist: {ferrolist}\nkernel: {kernel}")
    return 0


def committed_capture(source, machine):
    return os.path.join(source, "data", "machines", f"qemu-{machine}.lspci")


def save_capture(path, machine, lspci_path, kernel_version):
    header = [
        f"# QEMU's -M {guest.machine_type(machine)} machine ({guest.MACHINES[machine]}), as lspci -xxx prints it "
        "in the guest.",
        f"# Made by tests/qemu/qemu_check.py run --machine {machine} --save with {guest.qemu_version()},",
        f"# -accel tcg, Debian's kernel {kernel_version}, -nodefaults and these devices:",
    ]
    options = guest.card_set(machine)
    header += [f"#   {options[i]} {options[i + 1]}" for i in range(0, len(options), 2)]
    _, left = walk(read_capture(lspci_path))
    for key, reason in left.items():
        header.append(f"# {address(key)} is not listed by the default bus walk (ALL lists it): {reason}.")
    with open(lspci_path, encoding="latin-1") as f:
        text = f.read()
    with open(path, "w", encoding="latin-1") as f:
        f.write("\n".join(header) + "\n\n" + text)


def run(args):
    if not tools_or_fail():
        return 1
    try:
        with open(os.path.join(args.work, PREPARED)) as f:
            prepared = json.load(f)
    except OSError:
        return fail([f"{os.path.join(args.work, PREPARED)} is missing: run qemu_check.py prepare first "
                     "(the CTest fixture qemu.prepare)"])
    work = os.path.join(args.work, args.machine + ("-lockdown" if args.lockdown else ""))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    vendor_list = os.path.join(args.source, "data", "Vendor.PCI")
    initramfs = os.path.join(work, "initramfs.cpio")
    try:
        guest.build_initramfs(initramfs, prepared["ferrolist"])
        results = guest.boot(args.machine, prepared["kernel"], initramfs, work, args.timeout, args.lockdown)
    except (guest.GuestError, OSError, subprocess.SubprocessError) as error:
        return fail([str(error)])

    failures = check_guest(results, os.path.join(work, "expected"))
    failures += check_paths(results, args.lockdown)
    failures += check_irq(args.sim, vendor_list, results, args.lockdown)
    failures += check_replay(args.sim, vendor_list, os.path.join(results, "lspci.txt"), results, "the fresh capture")
    committed = committed_capture(args.source, args.machine)
    if args.save:
        with open(os.path.join(results, "kernel.txt")) as f:
            save_capture(committed, args.machine, os.path.join(results, "lspci.txt"), f.read().strip())
        print(f"wrote {committed}")
    if os.path.exists(committed):
        failures += check_replay(args.sim, vendor_list, committed, results, f"the committed {committed}")
    else:
        failures.append(f"{committed} is missing: make it with qemu_check.py run --machine {args.machine} --save")
    if failures:
        print(f"guest files: {results}")
        return fail(failures)
    print(f"{args.machine}: ferrolist (kernel path{', --ports refused under lockdown' if args.lockdown else ' and --ports'}"
          ") agrees with the guest kernel and with its replay in ferrolist-sim")
    return 0


def replay(args):
    """The committed capture on its own: ferrolist-sim's listing, decode and
    dump against the capture's registers, without QEMU."""
    committed = committed_capture(args.source, args.machine)
    if not os.path.exists(committed):
        return fail([f"{committed} is missing: make it with qemu_check.py run --machine {args.machine} --save"])
    vendor_list = os.path.join(args.source, "data", "Vendor.PCI")
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "results")
        os.makedirs(os.path.join(results, "sysfs"))
        for (bus, device, function), image in read_capture(committed).items():
            with open(os.path.join(results, "sysfs", f"0000:{bus:02x}:{device:02x}.{function:x}.config"), "wb") as f:
                f.write(image)
        # The capability decode is checked against the host's lspci -vv on
        # the same file.
        lspci = subprocess.run([guest.LSPCI, "-F", committed, "-vv"], capture_output=True, text=True,
                               encoding="latin-1", timeout=120)
        if lspci.returncode != 0:
            return fail([f"lspci -F {committed} -vv failed: {lspci.stderr.strip()}"])
        with open(os.path.join(results, LSPCI_VV), "w", encoding="latin-1") as f:
            f.write(lspci.stdout)
        for name, words in RUNS + [CAPS_RUN, EXT_RUN]:
            dump_name = DUMP_NAMES.get(name, DUMP_NAME)
            status, out, err, dump = sim_run(args.sim, vendor_list, committed, words, dump_name)
            for suffix, data in (("out", out), ("err", err), ("status", b"%d\n" % status)):
                with open(os.path.join(results, f"{name}.{suffix}"), "wb") as f:
                    f.write(data)
            if dump is not None:
                with open(os.path.join(results, dump_name), "wb") as f:
                    f.write(dump)
        failures = check_guest(results, None)
    if failures:
        return fail(failures)
    print(f"{committed}: ferrolist-sim's report agrees with the capture's registers")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("prepare", "run", "replay"):
        command = commands.add_parser(name)
        command.add_argument("--source", required=True)
        if name != "replay":
            command.add_argument("--work", required=True)
        if name != "prepare":
            command.add_argument("--machine", required=True, choices=sorted(guest.MACHINES))
            command.add_argument("--sim", required=True)
    commands.choices["prepare"].add_argument("--cmake", default="cmake")
    commands.choices["prepare"].add_argument("--cxx")
    commands.choices["run"].add_argument("--save", action="store_true")
    commands.choices["run"].add_argument("--lockdown", action="store_true")
    commands.choices["run"].add_argument("--timeout", type=int, default=180)
    args = parser.parse_args()
    for name in ("source", "work", "sim"):
        if getattr(args, name, None):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.command != "prepare" and not os.access(args.sim, os.X_OK):
        return fail([f"{args.sim} does not exist: build the target ferrolist-sim first"])
    return {"prepare": prepare, "run": run, "replay": replay}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
