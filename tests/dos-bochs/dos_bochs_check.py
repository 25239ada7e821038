#!/usr/bin/env python3
"""FERRO.EXE, the real-mode MS-DOS build, on Bochs with its own BIOS (not
SeaBIOS) and three host bridges, i430FX, i440FX and i440BX, and on a Bochs
PC with PCI disabled. The test loader of tests/dos-qemu boots from a disk
image and runs the executable as DOS would.

  dos_bochs_check.py --machine i430fx|i440fx|i440bx|nopci --guest DIR
                     --dos DIR --sim SIM --source DIR --work DIR

The runs are those of the QEMU test (DEBUG, no arguments, DETAIL, NOSCREEN
DUMP=GUEST.DMP redirected; the listing and DETAIL on the console screen;
DETAIL and the dump with the full list on the disk). The reference is the
loader's own capture: before the program runs and again at its exit it
reads all 256 bytes of every function through dword accesses. Each run
must show:
  (a) the program changed no configuration register: both captures agree;
  (b) every function that the listing names is in the capture, with its
      revision and its interrupt pin and line;
  (c) every byte of the dump file equals the capture up to a dword
      boundary (the function's read limit) and is 0 beyond it, except the
      bytes 8-15 that the bus walk stores;
  (d) standard output, the screen and the dump file equal ferrolist-sim's
      replay of that capture, byte for byte (the DEBUG run's port report is
      the byte the loader read from 0CFBh before the program ran: Bochs
      answers a byte read of the address register with FFh).
With PCI disabled the capture is empty and the reference is ferrolist-sim
with --mechanism none. Two more runs make the loader fail every write to
standard output, once with a write fault (carry set) and once writing
nothing (as DOS answers on a full disk): FERRO.EXE must end with status 101
and its one-line report on standard error.

Bochs runs under its debugger (Debian builds it in), which stops before the
first instruction: a script sets breakpoints on the loader's and the boot
sector's final port write, continues, and quits there. The term display
needs a terminal: a pseudo-terminal that is read continuously (unread, it
blocks Bochs), with TERM set, which a CI run may lack. The loader's log comes from the first serial port, the
program's standard output from the second. Bochs ignores SIGTERM, so every
run is capped by a timeout and SIGKILL. Everything generated stays under
WORK. Exit status 0 when every check holds.
"""
import argparse
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dos-qemu"))
import dos_qemu_check as qemu  # noqa: E402  the runs, the loader's log, the screen comparison

BOCHS = "bochs"
PACKAGES = "bochs bochsbios vgabios bochs-term"
TIMEOUT = 30
BIOS = "/usr/share/bochs/BIOS-bochs-latest"
VGA_BIOS = "/usr/share/vgabios/vgabios.bin"
BANSHEE_BIOS = "/usr/share/vgabios/vgabios-banshee.bin"
DUMP = qemu.DUMP
# With EXT too: the Bochs BIOS's ACPI tables have no MCFG, so EXT's one line
# and the run with the first 256 bytes (ferrolist-sim's line names its own
# reason); with PCI disabled nothing is listed, so no line.
RUNS = qemu.RUNS + [("ext", "ALL EXT", False, False)]
# The i430FX machine's BIOS builds no ACPI tables at all.
NO_WINDOW = {"i430fx": b"no ACPI RSDP"}
# 16 heads, 63 sectors: a size Bochs takes the geometry of a flat disk from.
CYLINDER = 16 * 63 * 512
# PCI cards in slots 1-5; on the i440BX the Banshee sits in slot 5, the AGP
# slot, and is the display.
CARDS = "slot1=pcivga, slot2=ne2k, slot3=es1370, slot4=usb_ehci, slot5=e1000"
BX_CARDS = "slot1=ne2k, slot2=es1370, slot3=usb_ehci, slot4=e1000, slot5=voodoo"
MACHINES = {
    "i430fx": {"pci": f"pci: enabled=1, chipset=i430fx, {CARDS}", "vga": VGA_BIOS, "extra": []},
    "i440fx": {"pci": f"pci: enabled=1, chipset=i440fx, {CARDS}", "vga": VGA_BIOS, "extra": []},
    "i440bx": {"pci": f"pci: enabled=1, chipset=i440bx, {BX_CARDS}", "vga": BANSHEE_BIOS,
               "extra": ["vga: extension=voodoo", "voodoo: enabled=1, model=banshee"]},
    "nopci": {"pci": "pci: enabled=0", "vga": VGA_BIOS, "extra": []},
}

CONFIG = """megs: 32
cpu: model=pentium, count=1, ips=50000000
romimage: file="{bios}", options=fastboot
vgaromimage: file="{vga}"
display_library: term
port_e9_hack: enabled=1
clock: sync=none, time0=946684800
speaker: enabled=0
mouse: enabled=0
sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy
{pci}
{extra}
ata0-master: type=disk, path="{disk}", mode=flat
boot: disk
com1: enabled=1, mode=file, dev="{log}"
com2: enabled=1, mode=file, dev="{stdout}"
log: "{bochs_log}"
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
"""
# What the cards need beyond their slot.
CARD_OPTIONS = {
    "ne2k": "ne2k: ioaddr=0x300, irq=10, mac=52:54:00:12:34:56, ethmod=null",
    "e1000": "e1000: mac=52:54:00:12:34:57, ethmod=null",
    "es1370": "es1370: enabled=1, wavemode=0, midimode=0",
    "usb_ehci": "usb_ehci: enabled=1",
}


class RunError(Exception):
    pass


def final_writes(guest):
    """Linear addresses of the loader's and the boot sector's last port
    write (the loader runs at 1000:0000, the boot sector at 0000:7C00)."""
    nm = shutil.which("nm")
    addresses = []
    for elf, symbol, base in (("loader_bin.elf", "loader_final_write", 0x10000),
                              ("boot_bin.elf", "boot_final_write", 0)):
        out = subprocess.run([nm, os.path.join(guest, elf)], check=True, capture_output=True, text=True).stdout
        found = [int(line.split()[0], 16) for line in out.splitlines() if line.endswith(" " + symbol)]
        if len(found) != 1:
            raise RunError(f"{elf} has no single symbol {symbol}")
        addresses.append(base + found[0])
    return addresses


def write_config(machine, work, disk):
    spec = MACHINES[machine]
    extra = list(spec["extra"])
    if machine != "nopci":
        extra += list(CARD_OPTIONS.values())
    paths = {name: os.path.join(work, file) for name, file in
             (("log", "loader.log"), ("stdout", "stdout.bin"), ("bochs_log", "bochs.log"))}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    config = os.path.join(work, "bochsrc")
    with open(config, "w") as f:
        f.write(CONFIG.format(bios=BIOS, vga=spec["vga"], pci=spec["pci"], extra="\n".join(extra), disk=disk,
                              **paths))
    return config, paths


def boot(machine, guest, disk, work, timeout=TIMEOUT, loader_starts=True):
    """Boots Bochs once from disk; returns a qemu.Result and the seconds the
    boot took. The run must end at one of the breakpoints, with the
    loader's start (unless loader_starts is false) and its exit or stop on
    its log."""
    size = os.path.getsize(disk)
    with open(disk, "r+b") as f:
        f.truncate(-(-size // CYLINDER) * CYLINDER)
    for lock in (disk + ".lock",):
        if os.path.exists(lock):
            os.remove(lock)
    config, paths = write_config(machine, work, disk)
    script = os.path.join(work, "debugger.rc")
    with open(script, "w") as f:
        f.write("".join(f"lb 0x{address:x}\n" for address in final_writes(guest)) + "c\nquit\n")
    command = [BOCHS, "-q", "-unlock", "-f", config, "-rc", script]
    with open(os.path.join(work, "bochs.command"), "w") as f:
        f.write(shlex.join(command) + "\n")
    master, slave = pty.openpty()
    started = time.monotonic()
    with open(os.path.join(work, "bochs.stderr"), "wb") as stderr:
        process = subprocess.Popen(command, cwd=work, stdin=slave, stdout=slave, stderr=stderr,
                                   start_new_session=True, env=dict(os.environ, TERM="vt100"))
    os.close(slave)
    terminal = bytearray()
    killed = False
    try:
        while process.poll() is None:
            if time.monotonic() - started > timeout:
                os.killpg(process.pid, signal.SIGKILL)
                killed = True
                break
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    terminal += os.read(master, 65536)
                except OSError:
                    break
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        os.close(master)
    seconds = time.monotonic() - started
    with open(os.path.join(work, "bochs.terminal"), "wb") as f:
        f.write(terminal)
    raw_log = qemu.read_bytes(paths["log"])
    log = raw_log.decode("latin-1").splitlines()
    result = qemu.Result(qemu.read_bytes(paths["stdout"]), log)
    if killed:
        raise RunError(f"Bochs ({machine}) did not end within {timeout} s; the loader's log:\n"
                       f"{qemu.tail_of(paths['log'])}\nBochs's log:\n{qemu.tail_of(paths['bochs_log'])}")
    if loader_starts and (not log or log[0] != "LOADER-START"):
        raise RunError(f"the loader did not start (Bochs status {process.returncode}); Bochs's log:\n"
                       f"{qemu.tail_of(paths['bochs_log'])}")
    if raw_log and not raw_log.endswith(b"\n"):
        raise RunError(f"the loader's log ends without a line end ({raw_log[-40:]!r}): the UART did not send "
                       "its last byte before the end")
    if result.stop is None and result.status is None:
        raise RunError(f"the run ended without the loader's exit or stop report (Bochs status "
                       f"{process.returncode}); the log:\n{qemu.tail_of(paths['log'])}\nBochs's log:\n"
                       f"{qemu.tail_of(paths['bochs_log'])}")
    return result, seconds


def captures(result):
    """The loader's captures: {"BEFORE": {(bus, device, function): 256
    bytes}, "AFTER": ...}, and the problems with them."""
    found = {"BEFORE": {}, "AFTER": {}}
    counts = {}
    problems = []
    entry = re.compile(r"^LOADER-PCI-(BEFORE|AFTER) ([0-9A-F]{2}):([0-9A-F]{2})\.([0-7]) ([0-9A-F]{512})$")
    count = re.compile(r"^LOADER-PCI-(BEFORE|AFTER)-COUNT (\d+)$")
    for line in result.log:
        match = entry.match(line)
        if match:
            key = tuple(int(part, 16) for part in match.group(2, 3, 4))
            found[match.group(1)][key] = bytes.fromhex(match.group(5))
            continue
        match = count.match(line)
        if match:
            counts[match.group(1)] = int(match.group(2))
    for when in ("BEFORE", "AFTER"):
        if when not in counts:
            problems.append(f"the loader's log has no complete {when.lower()} capture")
        elif counts[when] != len(found[when]):
            problems.append(f"the {when.lower()} capture names {counts[when]} functions but holds "
                            f"{len(found[when])}")
    return found, problems


def write_capture(capture, path):
    """The capture as lspci -xxx text, the machine file of ferrolist-sim."""
    with open(path, "w") as f:
        for (bus, device, function), data in sorted(capture.items()):
            f.write(f"{bus:02x}:{device:02x}.{function:x} captured by the test loader\n")
            for row in range(0, 256, 16):
                f.write(f"{row:02x}:" + "".join(f" {b:02x}" for b in data[row:row + 16]) + "\n")
            f.write("\n")


def check_unchanged(found):
    """(a): the program changed no register."""
    problems = []
    before, after = found["BEFORE"], found["AFTER"]
    for key in sorted(set(before) | set(after)):
        name = "%02X:%02X.%X" % key
        if key not in after:
            problems.append(f"{name} answered before the program ran, not after it")
        elif key not in before:
            problems.append(f"{name} answered after the program ran, not before it")
        else:
            changed = [offset for offset in range(256) if before[key][offset] != after[key][offset]]
            if changed:
                problems.append(f"{name}: the program changed the registers at "
                                + ", ".join(f"{o:02X}h ({before[key][o]:02X}h to {after[key][o]:02X}h)"
                                            for o in changed[:8]))
    return problems


PROMPT = "Weiter: Taste drücken... " + "\b" * 25
HEADING = re.compile(r"^Bus Nr\. ([0-9A-F]{2})h$")
LINE1 = re.compile(r"^([0-9A-F]{2}) ([0-7]) Vendor=.*?(?: No PCI-INT| INT ([A-D])=(?:IRQ (\d+)|(\d+), NC)"
                   r"| IP=([0-9A-F]{2})h IL=([0-9A-F]{2})h)$")
LINE2 = re.compile(r"^     Device=(.*) Rev=([0-9A-F]{2})h$")
UNNAMED_DEVICE = re.compile(r"^[0-9A-F]{4}h -- unknown device,$")


def listed_functions(stdout):
    """The functions of a redirected listing: [(bus, device, function,
    revision, pin, line, named)]; line is None where line 1 shows no
    PCI-INT (the pin is then 0); named tells whether the device has a
    name."""
    text = stdout.decode("cp437").replace(PROMPT, "")
    functions = []
    bus = None
    pending = None
    for line in text.split("\r\n"):
        match = HEADING.match(line)
        if match:
            bus = int(match.group(1), 16)
            continue
        match = LINE1.match(line)
        if match:
            pin = line_number = None
            if match.group(3):
                pin = " ABCD".index(match.group(3))
                line_number = int(match.group(4) or match.group(5))
            elif match.group(6):
                pin, line_number = int(match.group(6), 16), int(match.group(7), 16)
            else:
                pin = 0
            pending = (bus, int(match.group(1), 16), int(match.group(2), 16), pin, line_number)
            continue
        match = LINE2.match(line)
        if match and pending is not None:
            b, d, f, pin, line_number = pending
            named = UNNAMED_DEVICE.match(match.group(1)) is None
            functions.append((b, d, f, int(match.group(2), 16), pin, line_number, named))
            pending = None
    return functions


def check_listing(stdout, capture):
    """(b): every listed function with its revision and interrupt pin and
    line as captured. The revision comes from the bus walk; the interrupt
    registers only from the capture up to the function's read limit, which
    for an unnamed device ends before them: there the listing may show no
    PCI-INT instead."""
    problems = []
    listed = listed_functions(stdout)
    if capture and not listed:
        problems.append("the listing names no function, the capture holds " + str(len(capture)))
    for bus, device, function, revision, pin, line, named in listed:
        name = f"{bus:02X}:{device:02X}.{function:X}"
        data = capture.get((bus, device, function))
        if data is None:
            problems.append(f"the listing names {name}, which the capture does not hold")
            continue
        if revision != data[0x08]:
            problems.append(f"{name}: listed revision {revision:02X}h, captured {data[0x08]:02X}h")
        not_read = not named and pin == 0
        if not not_read and (pin != data[0x3D] or (line is not None and line != data[0x3C])):
            problems.append(f"{name}: listed interrupt pin {pin} line {line}, captured pin {data[0x3D]} "
                            f"line {data[0x3C]}")
    return problems, len(listed)


BLOCK = re.compile(r"^Bus=([0-9A-F]{2})h, Device=([0-9A-F]{2})h, Function=([0-7])h$")
ITEM = re.compile(r"([0-9A-F]{2}) = ([0-9A-F]{2})")


def dumped_functions(dump):
    """{(bus, device, function): 256 bytes} of a dump file."""
    functions = {}
    current = None
    for line in dump.decode("cp437").split("\r\n"):
        match = BLOCK.match(line)
        if match:
            current = tuple(int(part, 16) for part in match.groups())
            functions[current] = bytearray(256)
            continue
        if current is not None and len(line) == 70:
            for offset, value in ITEM.findall(line):
                functions[current][int(offset, 16)] = int(value, 16)
    return functions


def check_dump(dump, capture):
    """(c): each function's bytes equal the capture up to a dword boundary
    and are 0 beyond it, except bytes 8-15."""
    problems = []
    functions = dumped_functions(dump)
    if capture and not functions:
        problems.append("the dump holds no function")
    for key, data in functions.items():
        name = "%02X:%02X.%X" % key
        captured = capture.get(key)
        if captured is None:
            problems.append(f"the dump holds {name}, which the capture does not hold")
            continue
        read = 0
        while read < 256 and data[read:read + 4] == captured[read:read + 4]:
            read += 4
        beyond = [o for o in range(read, 256) if data[o] != (captured[o] if 8 <= o < 16 else 0)]
        if read == 0 or beyond:
            problems.append(f"{name}: the dump equals the capture up to {read:02X}h, then differs at "
                            + ", ".join(f"{o:02X}h" for o in beyond[:8]))
    return problems, len(functions)


def sim_run(sim, vendor_list, capture, options, words, work, console=False):
    """ferrolist-sim on the capture in a fresh directory with vendor_list as
    Vendor.PCI; returns (status, stdout, stderr, the dump or None)."""
    with tempfile.TemporaryDirectory(dir=work) as cwd:
        shutil.copyfile(vendor_list, os.path.join(cwd, "Vendor.PCI"))
        command = ([sim, "--machine", capture, "--keys", "\r" * qemu.ENTER_KEYS] + options +
                   (["--console"] if console else []) + ["--"] + words)
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120)
        path = os.path.join(cwd, DUMP)
        dump = qemu.read_bytes(path) if os.path.exists(path) else None
        return done.returncode, done.stdout, done.stderr, dump


def check_machine(args):
    machine = args.machine
    ferro = os.path.join(args.dos, "FERRO.EXE")
    vendor_list = os.path.join(args.dos, "Vendor.DOS")
    full_list = os.path.join(args.source, "data", "Vendor.PCI")
    for path, what in ((ferro, "FERRO.EXE (the DOS build)"), (full_list, "the full vendor list"),
                       (vendor_list, "the list FERRO.EXE carries (Vendor.DOS of the DOS build)"),
                       (args.sim, "ferrolist-sim"), (BIOS, "the Bochs BIOS (package bochsbios)"),
                       (VGA_BIOS, "the VGA BIOS (package vgabios)"), (BANSHEE_BIOS, "the Banshee VGA BIOS (vgabios)")):
        if not os.path.exists(path):
            return [f"{path} is missing: {what}"]
    failures = []
    times = []
    for name, tail, console, with_full_list in RUNS:
        work = os.path.join(args.work, machine, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        disk = os.path.join(work, "disk.img")
        files = [("FERRO.EXE", ferro)] + ([("VENDOR.PCI", full_list)] if with_full_list else [])
        irq = "IRQ" in tail.split()
        qemu.make_image(args.guest, disk, "FERRO.EXE", (" " + tail) if tail else "", files,
                        handle1=1 if console else qemu.REDIRECTED, screen=console, bios=irq)
        try:
            got, seconds = boot(machine, args.guest, disk, work, args.timeout)
        except RunError as error:
            failures.append(f"{machine} {name}: {error}")
            continue
        times.append(seconds)
        with open(os.path.join(work, "ferro.out"), "wb") as f:
            f.write(got.stdout)
        for file_name, data in got.files.items():
            with open(os.path.join(work, "ferro." + file_name), "wb") as f:
                f.write(data)
        found, problems = captures(got)
        problems = list(got.problems) + problems
        if got.stop is not None:
            problems.append(f"the loader stopped the run: {got.stop}")
        if got.status != 0:
            problems.append(f"FERRO.EXE ended with exit status {got.status}")
        if got.stderr:
            problems.append(f"FERRO.EXE wrote to standard error: {got.stderr!r}")
        capture = found["BEFORE"]
        if machine == "nopci" and capture:
            problems.append(f"with PCI disabled the loader captured {len(capture)} functions")
        if machine != "nopci" and not capture:
            problems.append("the loader captured no function")
        problems += check_unchanged(found)
        replayed = os.path.join(work, "capture.lspci")
        write_capture(capture, replayed)
        options = ["--mechanism", "none"] if machine == "nopci" else []
        if irq:
            # The BIOS area FERRO.EXE read the routing table from, for the
            # replay too; without a mechanism the run ends before its report.
            area = os.path.join(work, "bios.bin")
            with open(area, "wb") as f:
                f.write(got.bios)
            options += ["--bios", area]
            if machine != "nopci":
                with open(BIOS, "rb") as f:
                    rom = f.read()[-0x10000:]
                # On the i440BX the BIOS rewrites the ROM's table at start
                # for its PIIX4 at 00:07.0 (the router, each entry's device,
                # the last entry) and leaves its checksum wrong: FERRO.EXE
                # and biosdecode must both refuse it.
                reference = None if machine == "i440bx" else rom
                problems += qemu.check_routing(got, work, machine, reference, f"the ROM {BIOS}")
        status, out, err, dump = sim_run(args.sim, full_list if with_full_list else vendor_list, replayed,
                                         options, tail.split(), work, console)
        with open(os.path.join(work, "sim.out"), "wb") as f:
            f.write(out)
        if status != 0 or err:
            problems.append(f"ferrolist-sim ended with {status}: {err.decode(errors='replace').strip()}")
        compared, expected = got.stdout, out
        if "EXT" in tail.split():
            reason = NO_WINDOW.get(machine, qemu.NO_WINDOW_REASONS[1])
            expected = expected.replace(qemu.NO_WINDOW_REASONS[0], reason)
            if machine != "nopci" and b"No extended space: " + reason + b"\r\n" not in compared:
                problems.append(f"FERRO.EXE does not say {reason.decode()!r}")
        if name == "debug":
            report_problems, compared, expected = qemu.split_port_report(machine, got, out)
            problems += report_problems
            if machine != "nopci":
                problems += qemu.check_debug_trace(got.stdout)
            elif b"No CFG methode 2" not in got.stdout:
                problems.append("the DEBUG trace does not end with mechanism 2 not found")
        if console:
            problems += qemu.compare_screen(got, out)
            if got.stdout:
                problems.append(f"FERRO.EXE wrote to DOS standard output on the console: {got.stdout[:80]!r}")
        else:
            if compared != expected:
                problems.append("standard output differs from ferrolist-sim's: "
                                + qemu.first_difference(compared, expected))
            listed = 0
            if "NOSCREEN" not in tail:
                listing_problems, listed = check_listing(got.stdout, capture)
                problems += listing_problems
        expected_files = {DUMP} if dump is not None else set()
        if "DUMP=" in tail and machine != "nopci" and dump is None:
            problems.append("ferrolist-sim wrote no dump file")
        if set(got.files) != expected_files:
            problems.append(f"FERRO.EXE created {sorted(got.files) or 'no file'}, ferrolist-sim "
                            f"{sorted(expected_files) or 'no file'}")
        elif dump is not None:
            if bytes(got.files[DUMP]) != dump:
                problems.append(f"{DUMP} differs from ferrolist-sim's: "
                                + qemu.first_difference(bytes(got.files[DUMP]), dump))
            dump_problems, dumped = check_dump(bytes(got.files[DUMP]), capture)
            problems += dump_problems
        failures += [f"{machine} {name}: {problem} (files in {work})" for problem in problems]
        if not problems:
            what = "the screen equals ferrolist-sim's" if console else f"equals ferrolist-sim ({len(got.stdout)} bytes"
            if not console:
                what += f", {listed} functions listed as captured"
                what += f", {DUMP} {len(dump)} bytes as captured)" if dump is not None else ")"
            print(f"{machine} {name}: {len(capture)} functions captured, unchanged at the end; FERRO.EXE {what}; "
                  f"boot {seconds:.2f} s")
    failures += check_failing_output(args, ferro, times)
    failures += check_boot_sector_stop(args, ferro, times)
    if times:
        print(f"{machine}: {len(times)} boots, {min(times):.2f} s to {max(times):.2f} s each")
    return failures


STDOUT_FAILURES = (("stdout_write_fault", "fault"), ("stdout_disk_full", "full"))
OUTPUT_REPORT = b"FERRO: I/O error 101: "


def check_failing_output(args, ferro, times):
    """Standard output that fails: exit status 101 with the report on
    standard error, nothing else written."""
    failures = []
    for name, how in STDOUT_FAILURES:
        work = os.path.join(args.work, args.machine, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        disk = os.path.join(work, "disk.img")
        qemu.make_image(args.guest, disk, "FERRO.EXE", "", [("FERRO.EXE", ferro)], stdout_fails=how)
        try:
            got, seconds = boot(args.machine, args.guest, disk, work, args.timeout)
        except RunError as error:
            failures.append(f"{args.machine} {name}: {error}")
            continue
        times.append(seconds)
        problems = list(got.problems)
        if got.stop is not None:
            problems.append(f"the loader stopped the run: {got.stop}")
        if got.status != 101:
            problems.append(f"FERRO.EXE ended with exit status {got.status}, not 101")
        if not got.stderr.startswith(OUTPUT_REPORT) or not got.stderr.endswith(b"\r\n") or got.stderr.count(b"\n") != 1:
            problems.append(f"standard error is {got.stderr!r}, not one line starting {OUTPUT_REPORT!r}")
        if got.stdout or got.files:
            problems.append(f"FERRO.EXE wrote {got.stdout[:80]!r} and the files {sorted(got.files)}")
        failures += [f"{args.machine} {name}: {problem} (files in {work})" for problem in problems]
        if not problems:
            print(f"{args.machine} {name}: FERRO.EXE ends with 101 and {got.stderr.strip().decode('cp437')!r}; "
                  f"boot {seconds:.2f} s")
    return failures


BOOT_SECTOR_STOP = "LOADER-STOP boot sector: no loader (0 or more than 64 sectors)"


def check_boot_sector_stop(args, ferro, times):
    """The boot sector's own stop message, on a disk whose loader count is
    0: whole on the serial log, to its last byte (the boot sector sets the
    UART up itself and lets it send everything before the end)."""
    work = os.path.join(args.work, args.machine, "boot_sector_stop")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    qemu.make_image(args.guest, disk, "FERRO.EXE", "", [("FERRO.EXE", ferro)])
    with open(disk, "r+b") as f:
        f.seek(0x1FC)
        f.write(b"\0\0")
    try:
        got, seconds = boot(args.machine, args.guest, disk, work, args.timeout, loader_starts=False)
    except RunError as error:
        return [f"{args.machine} boot sector stop: {error}"]
    times.append(seconds)
    log = qemu.read_bytes(os.path.join(work, "loader.log"))
    if log != BOOT_SECTOR_STOP.encode() + b"\n":
        return [f"{args.machine} boot sector stop: the log is {log!r}, not {BOOT_SECTOR_STOP!r} and a line end "
                f"(files in {work})"]
    print(f"{args.machine} boot sector stop: {got.log[0]!r}; boot {seconds:.2f} s")
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    for name in ("guest", "dos", "sim", "source", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--timeout", type=int, default=TIMEOUT)
    args = parser.parse_args()
    for name in ("guest", "dos", "sim", "source", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if shutil.which(BOCHS) is None:
        print(f"FAIL: {BOCHS} is not installed (Debian packages {PACKAGES}; tools/setup.sh test installs them)")
        return 1
    for path in qemu.guest_files(args.guest).values():
        if not os.path.exists(path):
            print(f"FAIL: {path} is missing: build the guest (target dos_qemu_guest)")
            return 1
    failures = check_machine(args)
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
