#!/usr/bin/env python3
"""FERRO.EXE, the real-mode MS-DOS build, on QEMU's PC (i440FX/PIIX3) and
Q35 (ICH9) machines: the test loader boots from a raw disk image, runs the
executable as DOS would, and the output is compared byte for byte with
ferrolist-sim replaying the committed capture of the same machine.

  dos_qemu_check.py machine --machine pc|q35|q35-caps|q35-server --guest DIR --dos DIR --sim SIM
                    --source DIR --work DIR
      the runs of FERRO.EXE in RUNS (for q35-caps, MACHINE_RUNS: CAPS, and
      ALL DETAIL CAPS DUMP=GUEST.DMP with the full list, whose link checks
      must also agree with lspci -vv on the registers read at boot), each its own boot: DEBUG, no
      arguments, DETAIL and NOSCREEN DUMP=GUEST.DMP with standard output
      redirected (the machines of the captures have no video card), where
      every byte, progress texts and pager prompts included, and the dump
      file are compared; the listing and DETAIL on the console, where the
      text screen is compared; DETAIL and the dump again with the
      full list on the disk; and ALL DUMP=GUEST.DMP with the full list, the
      complete walk; and ALL IRQ DUMP=GUEST.DMP with the full list, where
      the loader also logs the BIOS area F0000h-FFFFFh that FERRO.EXE read
      its routing table from, and ferrolist-sim gets that area (--bios):
      the report must be the same, the router reported as not found
      exactly when the loader found no function at its address (Q35's
      stale table), and the bundled area of data/bios/ must hold the same
      table. FERRO.EXE reads the vendor list appended to
      itself, and ferrolist-sim gets that same list (Vendor.DOS of the DOS
      build) as Vendor.PCI; with the full list both read data/Vendor.PCI
      as Vendor.PCI. The simulator replays the committed capture with the
      registers that the capture's kernel changed put back (KERNEL_WRITES).
      The DEBUG run's port report must show what the loader read from
      0CFBh before the program ran (no capture holds it); the rest of it,
      the complete detection trace with mechanism 1 found, must match.
      On q35-caps ALL EXT DUMP=GUEST.DMP reads the extended space through
      the ACPI MCFG's window: every function's 4096 bytes must equal the
      Linux guest's configuration files (q35-caps-extended.lspci, with
      EXTENDED_KERNEL_WRITES put back) and its listing ferrolist-sim's on
      that dump; on pc, without an MCFG, ALL EXT gives the one line.
      On q35-server (more functions than the default table's 129) the one
      run is ALL NOSCREEN DUMP=GUEST.DMP with the full list: the table of
      ALL in the memory above the data segment.
  dos_qemu_check.py loader --guest DIR --work DIR
      the loader itself with PROBE.EXE on both machines: what a program
      gets (command tail, handle table, environment, relocation, files,
      keys, exit status), and the stop with a message on a DOS service
      that the loader does not provide.

DIR of --guest holds boot.bin, loader.bin and PROBE.EXE (tests/dos-qemu/
guest); --dos is the DOS sub-build (FERRO.EXE, Vendor.DOS). Every QEMU run
is capped by a timeout, and its exit status counts only together with the
loader's own report of the end on the serial port. Everything generated
stays under WORK. Exit status 0 when every check holds.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "dos"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "bios"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "qemu"))
import bios_check  # noqa: E402  the routing table against biosdecode
import link_compare  # noqa: E402  CAPS's link checks against lspci -vv
import make_disk  # noqa: E402
from dos_pc import COLUMNS, ROWS, Screen, rows_text  # noqa: E402  the screen model, shared with the DOSBox tests
from qemu_devices import CAPS_DEVICES, DEVICES, SERVER_DEVICES  # noqa: E402  the card sets shared by the QEMU tests

QEMU = "qemu-system-i386"
TIMEOUT = 60
MACHINES = ("pc", "q35", "q35-caps", "q35-server")
# The QEMU machine type and card set of each machine, where not its name
# and the fixed card set.
MACHINE_TYPES = {"q35-caps": "q35", "q35-server": "q35"}
CARD_SETS = {"q35-caps": CAPS_DEVICES, "q35-server": SERVER_DEVICES}
# Handle 1's system file table entry: anything but 1 is a redirection.
REDIRECTED = 3
# Enter keys typed ahead: the DEBUG wait takes one, each pager prompt one
# or two; the BIOS buffer holds 15.
ENTER_KEYS = 15
DUMP = "GUEST.DMP"
# (name, FERRO.EXE's command line, on the console, with the full list).
# Redirected runs compare every byte the program writes; console runs the
# text screen it leaves, on a machine with an ISA VGA card (no PCI
# function) added. FERRO.EXE reads the list appended to itself, the MS-DOS
# era part of data/Vendor.PCI, which leaves most of QEMU's devices
# unnamed, and an unnamed function is read only up to offset 3; with the
# full list the disk holds data/Vendor.PCI as Vendor.PCI, which FERRO.EXE
# prefers, and every function is read and dumped whole.
RUNS = [
    ("debug", "DEBUG", False, False),
    ("default", "", False, False),
    ("detail", "DETAIL", False, False),
    ("dump", f"NOSCREEN DUMP={DUMP}", False, False),
    ("console", "", True, False),
    ("console_detail", "DETAIL", True, False),
    ("full_list_detail", "DETAIL", False, True),
    ("full_list_dump", f"NOSCREEN DUMP={DUMP}", False, True),
    ("all", f"ALL DUMP={DUMP}", False, True),
    # The era list names no bridge, so TREE's own reads of the bridges'
    # headers are what the tree is drawn from.
    ("tree", f"ALL TREE DUMP={DUMP}", False, False),
    # The full list names every function, so that each is read whole and
    # its pin is tied to the routing table.
    ("irq", f"ALL IRQ DUMP={DUMP}", False, True),
]
# The machine with PCI Express cards runs the capability decode: with the
# list FERRO.EXE carries, which names few of its devices (CAPS reads the
# unnamed ones whole too), and with the full list, the complete walk,
# DETAIL and the dump.
MACHINE_RUNS = {
    "q35-caps": [
        ("caps", "CAPS", False, False),
        ("all_caps", f"ALL DETAIL CAPS DUMP={DUMP}", False, True),
        # The extended space through the MCFG's window (check_extended).
        ("all_ext", f"ALL EXT DUMP={DUMP}", False, True),
    ],
    # The machine of more functions than the default table holds: the dump
    # of ALL and its tree, over records most of which lie above FERRO.EXE's
    # data segment (the tree's pager prompts take the keys typed ahead); and
    # the listing of ALL, whose names reach DOS's standard output straight
    # from those records, with more keys than the BIOS buffer holds
    # (RUN_KEYS: the loader tops the buffer up as it empties).
    "q35-server": [("all", f"ALL NOSCREEN DUMP={DUMP}", False, True), ("tree", "ALL NOSCREEN TREE", False, True),
                   ("listing", "ALL", False, True)],
}
# Runs on one machine beside RUNS: on QEMU's PC, whose ACPI tables have no
# MCFG, EXT gives its one line and the run goes on with the first 256 bytes
# (ferrolist-sim's line names its own reason, NO_WINDOW_REASONS).
EXTRA_RUNS = {"pc": [("ext", "ALL EXT", False, False)]}
NO_WINDOW_REASONS = (b"the simulated PC has no memory-mapped configuration window", b"no ACPI MCFG table")
# What the console runs add to the machine: an ISA VGA card, and on Q35
# no system management mode, without which QEMU 7.2's BIOS hangs in the
# card's option ROM (its call of the BIOS's memory manager never returns).
# Neither adds a PCI function or changes a register that a console run
# shows; the redirected runs, which compare every byte, run without them.
# The Enter keys of a run where ENTER_KEYS are too few.
RUN_KEYS = {"listing": 40}
SCREEN_DEVICES = {"pc": ["-device", "isa-vga"], "q35": ["-device", "isa-vga", "-machine", "smm=off"]}
STOPPED = 0xFE
# Registers that the guest kernel of the Linux QEMU test changed before it
# made the committed captures, so that FERRO.EXE, which runs right after
# the BIOS, reads the BIOS's value instead: (bus, device, function),
# offset, the value in the capture, the value the BIOS leaves, the likely
# cause. The replay runs on the capture with these registers put back; the check
# fails when the capture no longer holds the kernel's value.
PIIX3 = (0, 1, 0)
UHCI = ((0, 6, 0), (0, 6, 1))
BRIDGE = (0, 7, 0)
ICH9_LPC = (0, 0x1F, 0)
USB_HANDOFF = "command: the kernel's USB hand-off quirk turned off the bus mastering that the BIOS's UHCI driver uses"
ACPI_LINK = "PIRQ route: the kernel's ACPI switched the link off (bit 7)"
SHPC = "SHPC capability: the DWORD select and data registers as the kernel's hot-plug driver left them"
ROOT_PORTS = ((0, 0x1C, 0), (0, 0x1C, 1), (0, 0x1C, 2))
EXPRESS_BRIDGE = (3, 0, 0)
XHCI = (2, 0, 0)
ERROR_REPORTING = ("PCI Express device control: the kernel's error reporting set (correctable, non-fatal, fatal, "
                   "unsupported request)")
KERNEL_WRITES = {
    "q35-caps": [(port, 0x04, 0x07, 0x03, "root port command: the kernel's port driver turned bus mastering on")
                 for port in ROOT_PORTS] +
    [(port, 0x05, 0x05, 0x01, "root port command: the kernel masked INTx (bit 10) for MSI-X") for port in ROOT_PORTS] +
    [(port, 0x4B, 0x80, 0x00, "root port MSI-X: the kernel's port driver enabled it") for port in ROOT_PORTS] +
    [(port, 0x5C, 0x0F, 0x00, "root port " + ERROR_REPORTING) for port in ROOT_PORTS] +
    [(ROOT_PORTS[0], 0x1C, 0x10, 0xD0, "root port I/O window base: the kernel gave the port an I/O window"),
     (ROOT_PORTS[0], 0x1D, 0x10, 0xC0, "root port I/O window limit: the kernel gave the port an I/O window"),
     (ROOT_PORTS[1], 0x1C, 0x20, 0xD0, "root port I/O window base: the kernel gave the port an I/O window"),
     (ROOT_PORTS[1], 0x1D, 0x20, 0xC0, "root port I/O window limit: the kernel gave the port an I/O window"),
     (XHCI, 0x04, 0x03, 0x07, "xHCI " + "command: the kernel's USB hand-off quirk turned off the bus mastering "
                                        "that the BIOS's xHCI driver uses"),
     (EXPRESS_BRIDGE, 0x04, 0x07, 0x03, "PCI Express to PCI bridge command: the kernel's hot-plug driver turned bus "
                                        "mastering on"),
     (EXPRESS_BRIDGE, 0x42, 0x27, 0x00, "PCI Express to PCI bridge SHPC capability: the DWORD select and data "
                                        "registers as the kernel's hot-plug driver left them"),
     (EXPRESS_BRIDGE, 0x44, 0x0F, 0x00, "PCI Express to PCI bridge SHPC capability"),
     (EXPRESS_BRIDGE, 0x45, 0x0D, 0x00, "PCI Express to PCI bridge SHPC capability"),
     (EXPRESS_BRIDGE, 0x47, 0x7F, 0x00, "PCI Express to PCI bridge SHPC capability"),
     (EXPRESS_BRIDGE, 0x50, 0x0F, 0x00, "PCI Express to PCI bridge " + ERROR_REPORTING)] +
    [((0, 0x1F, 0), offset, bios | 0x80, bios, "ICH9 PIRQ route: the kernel's ACPI switched the link off (bit 7)")
     for offset, bios in ((0x60, 0x0A), (0x61, 0x0A), (0x62, 0x0B), (0x63, 0x0B),
                          (0x68, 0x0A), (0x69, 0x0A), (0x6A, 0x0B), (0x6B, 0x0B))],
    "pc": [
        (PIIX3, 0x60, 0x8A, 0x0A, "PIIX3 " + ACPI_LINK),
        (PIIX3, 0x63, 0x8B, 0x0B, "PIIX3 " + ACPI_LINK),
        (PIIX3, 0x82, 0x02, 0x00, "PIIX3 deterministic latency control: the kernel's passive release quirk"),
    ] + [(uhci, 0x04, 0x03, 0x07, "UHCI " + USB_HANDOFF) for uhci in UHCI],
    "q35": [(uhci, 0x04, 0x03, 0x07, "UHCI " + USB_HANDOFF) for uhci in UHCI] + [
        (BRIDGE, 0x04, 0x07, 0x03, "PCI bridge command: the kernel's hot-plug driver turned bus mastering on"),
        (BRIDGE, 0x42, 0x27, 0x00, "PCI bridge " + SHPC),
        (BRIDGE, 0x44, 0x0F, 0x00, "PCI bridge " + SHPC),
        (BRIDGE, 0x45, 0x0D, 0x00, "PCI bridge " + SHPC),
        (BRIDGE, 0x47, 0x7F, 0x00, "PCI bridge " + SHPC),
    ] + [(ICH9_LPC, offset, bios | 0x80, bios, "ICH9 " + ACPI_LINK)
         for offset, bios in ((0x60, 0x0A), (0x61, 0x0A), (0x62, 0x0B), (0x63, 0x0B),
                              (0x68, 0x0A), (0x69, 0x0A), (0x6A, 0x0B), (0x6B, 0x0B))],
}
# On the server machine the cards' interrupts keep PIRQA, PIRQB and PIRQD
# (60h, 61h, 63h) on, the kernel's PCI Express port driver sets up the
# expander buses' root ports, and its USB hand-off quirk reaches the UHCI
# card behind the second.
ROOT_PORT_SETUP = "PCI Express root port: the kernel's port driver"
KERNEL_WRITES["q35-server"] = [write for write in KERNEL_WRITES["q35"]
                               if write[0] == ICH9_LPC and write[1] not in (0x60, 0x61, 0x63)] + [
    ((0x51, 0, function), 0x04, 0x03, 0x07, "UHCI " + USB_HANDOFF) for function in range(6)] + [
    write for port in ((0x40, 0, 0), (0x50, 0, 0)) for write in (
        (port, 0x04, 0x07, 0x03, ROOT_PORT_SETUP + " turned bus mastering on"),
        (port, 0x05, 0x05, 0x01, ROOT_PORT_SETUP + " turned SERR# reporting on"),
        (port, 0x4B, 0x80, 0x00, ROOT_PORT_SETUP + ": a register of the PCI Express capability"),
        (port, 0x5C, 0x0F, 0x00, ROOT_PORT_SETUP + ": a register of the PCI Express capability"),
        (port, 0x6C, 0xF1, 0xC0, ROOT_PORT_SETUP + ": a register of the PCI Express capability"))] + [
    # The first port's card has no I/O: the kernel closed the I/O window the
    # BIOS had opened.
    ((0x40, 0, 0), 0x1C, 0xF0, 0xD0, ROOT_PORT_SETUP + ": the I/O window the kernel closed"),
    ((0x40, 0, 0), 0x1D, 0x00, 0xC0, ROOT_PORT_SETUP + ": the I/O window the kernel closed")]
# The extended space of q35-caps as the Linux guest's kernel shows it, and
# the registers there that the kernel wrote after the BIOS, as above.
EXTENDED_CAPTURE = os.path.join(HERE, "q35-caps-extended.lspci")
EXTENDED_KERNEL_WRITES = [
    (port, 0x12C, 0x07, 0x00, "root port AER root error command: the kernel's AER driver enabled the error interrupts")
    for port in ROOT_PORTS]
PORT_REPORT = re.compile(rb"Port\[0CFB\]=[0-9A-F]{2}\r\n")


class RunError(Exception):
    pass


def qemu_command(machine, disk, stdout_path, log_path, devices):
    """The machine of the captures, booted from disk. It has two serial
    ports, as the captures' machines had (the BIOS opens the ICH9's decode
    for each port it finds, register 82h of 00:1f.0): the first carries the
    loader's log."""
    return [QEMU, "-M", MACHINE_TYPES.get(machine, machine), "-accel", "tcg", "-m", "256", "-smp", "1",
            "-display", "none", "-no-reboot", "-nodefaults", "-monitor", "none",
            "-drive", f"file={disk},format=raw,if=ide",
            "-chardev", f"file,id=stdout,path={stdout_path}",
            "-device", "isa-debugcon,iobase=0xe9,chardev=stdout",
            "-serial", f"file:{log_path}", "-serial", "null",
            "-device", "isa-debug-exit,iobase=0xf4,iosize=1"] + devices


class Result:
    """What one boot gave: standard output, the loader's log lines, the
    files the program created, its exit status (None when the loader
    stopped) and the loader's stop message."""

    def __init__(self, stdout, log):
        self.stdout = stdout
        self.log = log
        self.stderr = b""
        self.files = {}
        self.status = None
        self.stop = None
        self.screen = None  # rows of (character, attribute) pairs
        self.cursor = None
        self.screen_mode = None
        self.config_address = None  # (0CF8h as a dword, 0CFBh as a byte) before the program ran
        self.bios = bytearray()  # F0000h-FFFFFh, when the disk asked for it
        self.functions = set()  # (bus, device, function) found by the loader before the program ran
        self.problems = []
        open_files = {}
        for line in log:
            word, _, rest = line.partition(" ")
            if word == "LOADER-FILE-CREATE":
                handle, _, name = rest.partition(" ")
                open_files[handle] = name
                self.files[name] = bytearray()
            elif word == "LOADER-FILE-DATA":
                handle, _, data = rest.partition(" ")
                if handle not in open_files:
                    self.problems.append(f"data for handle {handle}, which is not a created file")
                else:
                    self.files[open_files[handle]] += bytes.fromhex(data)
            elif word == "LOADER-FILE-CLOSE":
                open_files.pop(rest, None)
            elif word == "LOADER-FILE-DELETE":
                self.files.pop(rest, None)
            elif word == "LOADER-FILE-RENAME":
                old, _, new = rest.partition(" ")
                if old in self.files:
                    self.files[new] = self.files.pop(old)
            elif word == "LOADER-FILE-OPEN-AT-EXIT":
                self.problems.append(f"{open_files.get(rest, rest)} was not closed before the exit")
            elif word == "LOADER-VECTOR-CHANGED":
                number, before, after = rest.split()
                self.problems.append(f"the program left interrupt {number}h's vector at {after[:4]}:{after[4:]}, "
                                     f"not at the {before[:4]}:{before[4:]} it found")
            elif word == "LOADER-STDERR":
                self.stderr += bytes.fromhex(rest.partition(" ")[2])
            elif word == "LOADER-EXIT":
                if self.status is not None:
                    self.problems.append("the loader reported two exits")
                self.status = int(rest)
            elif word == "LOADER-STOP":
                self.stop = rest
            elif word == "LOADER-CONFIG-ADDRESS":
                dword, byte = rest.split()
                self.config_address = (int(dword, 16), int(byte, 16))
            elif word == "LOADER-BIOS-ROW":
                offset, _, data = rest.partition(" ")
                if int(offset, 16) != len(self.bios):
                    self.problems.append(f"BIOS area row {offset} out of order")
                self.bios += bytes.fromhex(data)
            elif word == "LOADER-PCI-BEFORE":
                bus, device, function = re.split(r"[:.]", rest.split()[0])
                self.functions.add((int(bus, 16), int(device, 16), int(function, 16)))
            elif word == "LOADER-SCREEN-MODE":
                self.screen_mode = rest
                self.screen = []
            elif word == "LOADER-SCREEN-CURSOR":
                self.cursor = tuple(int(part) for part in rest.split())
            elif word == "LOADER-SCREEN-ROW" and self.screen is not None:
                cells = bytes.fromhex(rest.partition(" ")[2])
                self.screen.append([(cells[i], cells[i + 1]) for i in range(0, len(cells), 2)])


def boot(machine, disk, work, timeout=TIMEOUT, devices=DEVICES):
    """Boots QEMU once from disk; returns a Result. QEMU's exit status must
    agree with the end that the loader reported."""
    stdout_path = os.path.join(work, "stdout.bin")
    log_path = os.path.join(work, "loader.log")
    for path in (stdout_path, log_path):
        if os.path.exists(path):
            os.remove(path)
    command = qemu_command(machine, disk, stdout_path, log_path, devices)
    with open(os.path.join(work, "qemu.command"), "w") as f:
        f.write(shlex.join(command) + "\n")
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RunError(f"QEMU -M {machine} did not end within {timeout} s; the loader's log:\n"
                       f"{tail_of(log_path)}")
    with open(os.path.join(work, "qemu.stderr"), "wb") as f:
        f.write(done.stderr)
    stdout = read_bytes(stdout_path)
    log = read_bytes(log_path).decode("latin-1").splitlines()
    result = Result(stdout, log)
    if not log or log[0] != "LOADER-START":
        raise RunError(f"the loader did not start (QEMU status {done.returncode}); QEMU said:\n"
                       f"{done.stderr.decode(errors='replace')[-2000:]}\nthe log:\n{tail_of(log_path)}")
    if result.stop is not None:
        expected = STOPPED * 2 + 1
    elif result.status is not None:
        expected = result.status * 2 + 1
    else:
        raise RunError(f"the run ended without the loader's exit or stop report (QEMU status {done.returncode}); "
                       f"QEMU said:\n{done.stderr.decode(errors='replace')[-2000:]}\nthe log:\n{tail_of(log_path)}")
    expected &= 0xFF  # isa-debug-exit ends QEMU with (value << 1) | 1, of which the host sees 8 bits
    if done.returncode != expected:
        raise RunError(f"QEMU ended with status {done.returncode}, the loader's report asks for {expected}:\n"
                       f"{tail_of(log_path)}")
    return result


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def tail_of(path, lines=20):
    text = read_bytes(path).decode("latin-1")
    return "\n".join(text.splitlines()[-lines:]) or "(nothing)"


def guest_files(guest):
    return {name: os.path.join(guest, name) for name in ("boot.bin", "loader.bin", "PROBE.EXE")}


def make_image(guest, disk, program, tail, files, handle1=REDIRECTED, keys=ENTER_KEYS, screen=False,
               stdout_fails=None, bios=False):
    paths = guest_files(guest)
    with open(paths["boot.bin"], "rb") as f:
        boot_sector = f.read()
    with open(paths["loader.bin"], "rb") as f:
        loader = f.read()
    contents = []
    for name, host in files:
        with open(host, "rb") as f:
            contents.append((name, f.read()))
    image = make_disk.build(boot_sector, loader, program, "C:\\" + program, tail, handle1, keys, contents, screen,
                            stdout_fails, bios)
    with open(disk, "wb") as f:
        f.write(image)


def sim_run(sim, vendor_list, capture, words, work, console=False, bios=None, keys=ENTER_KEYS):
    """ferrolist-sim on the capture in a fresh directory with vendor_list as
    Vendor.PCI, and the BIOS area bios when given; returns (status, stdout,
    stderr, the dump or None)."""
    with tempfile.TemporaryDirectory(dir=work) as cwd:
        shutil.copyfile(vendor_list, os.path.join(cwd, "Vendor.PCI"))
        command = ([sim, "--machine", capture, "--keys", "\r" * keys] + (["--console"] if console else []) +
                   (["--bios", bios] if bios else []) + ["--"] + words)
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120)
        dump = read_bytes(os.path.join(cwd, DUMP)) if os.path.exists(os.path.join(cwd, DUMP)) else None
        return done.returncode, done.stdout, done.stderr, dump


FUNCTION = re.compile(r"^(?:0000:)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])\b")
ROW = re.compile(r"^([0-9a-fA-F]{2}):((?: [0-9a-fA-F]{2}){16})\s*$")


def boot_state_capture(capture, writes, path):
    """Writes the capture with every register of writes put back to the
    BIOS's value; returns the problems (a register that does not hold the
    kernel's value in the capture)."""
    pending = {(key, offset): (kernel, bios, why) for key, offset, kernel, bios, why in writes}
    with open(capture, encoding="latin-1") as f:
        lines = f.read().split("\n")
    current = None
    for index, line in enumerate(lines):
        match = FUNCTION.match(line)
        if match:
            current = tuple(int(part, 16) for part in match.groups())
            continue
        match = ROW.match(line)
        if not match or current is None:
            continue
        row = int(match.group(1), 16)
        values = [int(part, 16) for part in match.group(2).split()]
        for column in range(16):
            entry = pending.pop((current, row + column), None)
            if entry is None:
                continue
            kernel, bios, why = entry
            if values[column] != kernel:
                return [f"{capture}: {current[0]:02x}:{current[1]:02x}.{current[2]:x} register {row + column:02X}h "
                        f"holds {values[column]:02X}h, not the kernel's {kernel:02X}h ({why}): "
                        "revise KERNEL_WRITES for the new capture"]
            values[column] = bios
        lines[index] = f"{match.group(1)}:" + "".join(f" {value:02x}" for value in values)
    if pending:
        return [f"{capture} has no row for the registers {sorted(pending)} of KERNEL_WRITES"]
    with open(path, "w", encoding="latin-1") as f:
        f.write("\n".join(lines))
    return []


def compare_screen(got, sim_stdout):
    """FERRO.EXE's screen against the one ferrolist-sim's console output
    draws: the characters, the cursor and which cells are bright."""
    want = Screen().draw(sim_stdout)
    if got.screen is None or got.cursor is None:
        return ["the loader logged no screen"]
    if got.screen_mode != f"03 {COLUMNS} {ROWS}" or len(got.screen) != ROWS:
        return [f"the screen is in mode {got.screen_mode!r}, not the 80x25 colour text mode 03h"]
    problems = []
    got_text, want_text = rows_text(got.screen), want.text()
    for number, (a, b) in enumerate(zip(got_text, want_text)):
        if a != b:
            problems.append(f"screen row {number}: FERRO.EXE {a!r}, ferrolist-sim {b!r}")
    if got.cursor != (want.row, want.column):
        problems.append(f"the cursor stands at {got.cursor}, ferrolist-sim's at {(want.row, want.column)}")
    # Blanks are passed over: their intensity does not show.
    for number, (a, b) in enumerate(zip(got.screen, want.cells)):
        got_bright = [(c, (attribute & 0x08) != 0) for c, attribute in a if c != 0x20]
        want_bright = [(c, bright) for c, bright in b if c != 0x20]
        if got_bright != want_bright:
            problems.append(f"screen row {number}: other characters are bright than on ferrolist-sim's screen")
    return problems


def first_difference(a, b):
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    line = a[:at].count(b"\n") + 1
    return (f"first difference at byte {at} (line {line}): FERRO.EXE {a[max(0, at - 40):at + 40]!r}, "
            f"ferrolist-sim {b[max(0, at - 40):at + 40]!r}; lengths {len(a)} and {len(b)}")


def dump_blocks(dump):
    """{(bus, device, function): {offset: byte}} of a dump file."""
    blocks = {}
    current = None
    for line in dump.decode("cp437").split("\r\n"):
        header = re.match(r"Bus=([0-9A-F]{2})h, Device=([0-9A-F]{2})h, Function=([0-7])h$", line)
        if header:
            current = blocks.setdefault(tuple(int(p, 16) for p in header.groups()), {})
        elif current is not None and re.match(r"[0-9A-F]{2,3} = ", line):
            for item in line.split("  "):
                offset, value = item.split(" = ")
                current[int(offset, 16)] = int(value, 16)
    return blocks


def extended_capture(writes):
    """{(bus, device, function): 3840 bytes} of EXTENDED_CAPTURE with writes
    put back (a row it leaves out is zeros)."""
    functions = {}
    current = None
    for line in read_bytes(EXTENDED_CAPTURE).decode("ascii").splitlines():
        header = FUNCTION.match(line)
        if header:
            current = functions.setdefault(tuple(int(p, 16) for p in header.groups()), bytearray(3840))
            continue
        row = re.match(r"^([0-9a-f]{3}):((?: [0-9a-f]{2}){16})$", line)
        if row and current is not None:
            offset = int(row.group(1), 16)
            current[offset - 0x100:offset - 0x100 + 16] = bytes(int(b, 16) for b in row.group(2).split())
    problems = []
    for where, offset, kernel, bios, why in writes:
        if functions.get(where, bytearray(3840))[offset - 0x100] != kernel:
            problems.append(f"{EXTENDED_CAPTURE} no longer holds {kernel:02X}h at {offset:03X}h of "
                            f"{where[0]:02X}:{where[1]:02X}.{where[2]:X} ({why}): revise EXTENDED_KERNEL_WRITES")
        else:
            functions[where][offset - 0x100] = bios
    return functions, problems


def check_extended(args, got, work, vendor_list, sim_dump):
    """ALL EXT DUMP=: every function's 4096 bytes in FERRO.EXE's dump equal the
    guest kernel's configuration files, with the kernel's writes put back
    (the first 256 bytes as ferrolist-sim dumps them from the committed
    capture, the extended ones as EXTENDED_CAPTURE holds them), exactly the
    functions of 4096 bytes having extended rows; and ferrolist-sim replaying
    FERRO.EXE's own dump gives its listing and dump byte for byte."""
    if DUMP not in got.files:
        return [f"FERRO.EXE wrote no {DUMP}"]
    dump = bytes(got.files[DUMP])
    mine = dump_blocks(dump)
    expected, problems = extended_capture(EXTENDED_KERNEL_WRITES)
    header_only = dump_blocks(sim_dump or b"")
    for key in sorted(set(mine) | set(header_only)):
        where = "%02X:%02X.%X" % key
        got_bytes = mine.get(key, {})
        if [got_bytes.get(o) for o in range(256)] != [header_only.get(key, {}).get(o) for o in range(256)]:
            problems.append(f"{where}: the first 256 bytes differ from ferrolist-sim's dump of the capture")
        extended = [got_bytes[o] for o in range(0x100, 0x1000) if o in got_bytes]
        if key not in expected:
            if extended:
                problems.append(f"{where}: extended bytes in the dump, but the kernel gives it 256 bytes")
            continue
        if len(extended) != 3840:
            problems.append(f"{where}: {len(extended)} extended bytes in the dump, want 3840")
            continue
        for offset in range(0x100, 0x1000):
            if got_bytes[offset] != expected[key][offset - 0x100]:
                problems.append(f"{where}: byte {offset:03X}h is {got_bytes[offset]:02X}h, the kernel's file "
                                f"{expected[key][offset - 0x100]:02X}h")
                break
    replay = os.path.join(work, "ferro.dump.txt")
    with open(replay, "wb") as f:
        f.write(dump)
    status, out, err, again = sim_run(args.sim, vendor_list, replay, f"ALL EXT DUMP={DUMP}".split(), work)
    if status != 0 or err:
        problems.append(f"ferrolist-sim on FERRO.EXE's dump ended with {status}: {err.decode(errors='replace')}")
    if out != got.stdout:
        problems.append("FERRO.EXE's listing differs from ferrolist-sim's on its dump: "
                        + first_difference(got.stdout, out))
    if again != dump:
        problems.append("ferrolist-sim's dump of FERRO.EXE's dump differs: " + first_difference(dump, again or b""))
    if b"  [100h] 0001h Advanced Error Reporting" not in got.stdout:
        problems.append("FERRO.EXE shows no extended capability")
    return problems


def check_link_checks(stdout, capture):
    """The link checks of FERRO.EXE's ALL CAPS listing against lspci -vv on
    the registers it read at boot (the capture with the kernel's writes put
    back)."""
    lspci = subprocess.run([link_compare.LSPCI, "-F", capture, "-vv"], capture_output=True, text=True,
                           encoding="latin-1", timeout=120)
    if lspci.returncode != 0:
        return [f"lspci -F {capture} -vv failed: {lspci.stderr.strip()}"]
    return [f"link checks and lspci -vv: {failure}" for failure in link_compare.compare(stdout, lspci.stdout)]


def check_machine(args):
    capture = os.path.join(args.source, "data", "machines", f"qemu-{args.machine}.lspci")
    ferro = os.path.join(args.dos, "FERRO.EXE")
    vendor_list = os.path.join(args.dos, "Vendor.DOS")
    for path, what in ((capture, "the committed capture"), (ferro, "FERRO.EXE (the DOS build)"),
                       (os.path.join(args.source, "data", "Vendor.PCI"), "the full vendor list"),
                       (vendor_list, "the list FERRO.EXE carries (Vendor.DOS of the DOS build)"),
                       (args.sim, "ferrolist-sim")):
        if not os.path.exists(path):
            return [f"{path} is missing: {what}"]
    replayed = os.path.join(args.work, args.machine, f"qemu-{args.machine}.boot.lspci")
    os.makedirs(os.path.dirname(replayed), exist_ok=True)
    failures = boot_state_capture(capture, KERNEL_WRITES[args.machine], replayed)
    if failures:
        return failures
    full_list = os.path.join(args.source, "data", "Vendor.PCI")
    for name, tail, console, with_full_list in MACHINE_RUNS.get(args.machine, RUNS) + EXTRA_RUNS.get(args.machine, []):
        work = os.path.join(args.work, args.machine, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        disk = os.path.join(work, "disk.img")
        files = [("FERRO.EXE", ferro)] + ([("VENDOR.PCI", full_list)] if with_full_list else [])
        irq = "IRQ" in tail.split()
        keys = RUN_KEYS.get(name, ENTER_KEYS)
        make_image(args.guest, disk, "FERRO.EXE", (" " + tail) if tail else "", files,
                   handle1=1 if console else REDIRECTED, keys=keys, screen=console, bios=irq)
        try:
            devices = CARD_SETS.get(args.machine, DEVICES)
            got = boot(args.machine, disk, work, args.timeout, devices + (SCREEN_DEVICES[args.machine] if console else []))
        except RunError as error:
            failures.append(f"{args.machine} {name}: {error}")
            continue
        with open(os.path.join(work, "ferro.out"), "wb") as f:
            f.write(got.stdout)
        for file_name, data in got.files.items():
            with open(os.path.join(work, "ferro." + file_name), "wb") as f:
                f.write(data)
        bios = None
        problems = list(got.problems)
        if irq:
            bios = os.path.join(work, "bios.bin")
            with open(bios, "wb") as f:
                f.write(got.bios)
            problems += check_routing(got, work, args.machine, bundled_area(args.source, args.machine),
                                      f"data/bios/qemu-{args.machine}.bin (remake it with tests/bios/bios_check.py capture)")
        status, out, err, dump = sim_run(args.sim, full_list if with_full_list else vendor_list, replayed,
                                         tail.split(), work, console, bios, keys)
        with open(os.path.join(work, "sim.out"), "wb") as f:
            f.write(out)
        if got.stop is not None:
            problems.append(f"the loader stopped the run: {got.stop}")
        if status != 0 or err:
            problems.append(f"ferrolist-sim ended with {status}: {err.decode(errors='replace').strip()}")
        if got.status != 0:
            problems.append(f"FERRO.EXE ended with exit status {got.status}")
        if "EXT" in tail.split() and not got.stdout.count(b"No extended space: "):
            problems += [problem for problem in got.problems]
            problems += check_extended(args, got, work, full_list if with_full_list else vendor_list, dump)
            failures += [f"{args.machine} {name}: {problem} (files in {work})" for problem in problems]
            if not problems:
                print(f"{args.machine} {name}: FERRO.EXE's dump equals the kernel's files, its listing "
                      f"ferrolist-sim's on that dump")
            continue
        if got.stderr:
            problems.append(f"FERRO.EXE wrote to standard error: {got.stderr!r}")
        compared, expected = got.stdout, out
        if "EXT" in tail.split():
            expected = expected.replace(*NO_WINDOW_REASONS)
            if b"No extended space: " + NO_WINDOW_REASONS[1] not in compared:
                problems.append("FERRO.EXE does not say that the machine has no MCFG")
        if name == "debug":
            report_problems, compared, expected = split_port_report(args.machine, got, out)
            problems += report_problems
        if console:
            problems += compare_screen(got, out)
            if got.stdout:
                problems.append(f"FERRO.EXE wrote to DOS standard output on the console: {got.stdout[:80]!r}")
        elif compared != expected:
            problems.append("standard output differs from ferrolist-sim's: " + first_difference(compared, expected))
        expected_files = {DUMP} if dump is not None else set()
        if set(got.files) != expected_files:
            problems.append(f"FERRO.EXE created {sorted(got.files) or 'no file'}, ferrolist-sim "
                            f"{sorted(expected_files) or 'no file'}")
        elif dump is not None and bytes(got.files[DUMP]) != dump:
            problems.append(f"{DUMP} differs from ferrolist-sim's: " + first_difference(bytes(got.files[DUMP]), dump))
        if name == "debug":
            problems += check_debug_trace(got.stdout)
        if {"ALL", "CAPS"} <= set(tail.split()) and not console:
            problems += check_link_checks(got.stdout, replayed)
        failures += [f"{args.machine} {name}: {problem} (files in {work})" for problem in problems]
        if not problems and console:
            print(f"{args.machine} {name}: FERRO.EXE's screen equals ferrolist-sim's")
        elif not problems:
            print(f"{args.machine} {name}: FERRO.EXE equals ferrolist-sim ({len(got.stdout)} bytes"
                  + (f", {DUMP} {len(dump)} bytes" if dump is not None else "") + ")")
    return failures


def routing_table(area):
    """The bytes of the first routing table in a BIOS area, or None."""
    for offset in range(0, len(area) - 16 + 1, 16):
        if area[offset:offset + 4] == b"$PIR":
            size = area[offset + 6] | area[offset + 7] << 8
            return offset, bytes(area[offset:offset + size])
    return None


def check_routing(got, work, machine, reference, reference_name, patched=()):
    """The IRQ run's own claims: the loader logged the whole area, it holds
    the table of the reference area (but for the bytes at the offsets
    `patched`, which the BIOS sets at start; no reference: a table the BIOS
    builds at start), FERRO.EXE's report agrees with
    biosdecode on that area and ties each function's pin to the entry
    biosdecode shows for it, and it reports the router as not found
    exactly when the loader found no function at its address. A table
    whose bytes do not add up to 0 must be refused by both."""
    if len(got.bios) != 0x10000:
        return [f"the loader logged {len(got.bios)} bytes of the BIOS area, not 65536"]
    problems = routing_against_biosdecode(got, work)
    seen = routing_table(got.bios)
    if seen is None:
        return problems + ["the BIOS area holds no routing table"]
    want = routing_table(reference) if reference is not None else seen
    same = want is not None and seen[0] == want[0] and len(seen[1]) == len(want[1]) and all(
        a == b or i in patched for i, (a, b) in enumerate(zip(seen[1], want[1])))
    if not same:
        problems.append(f"the routing table at F{seen[0]:04X}h differs from the one in {reference_name}")
    table = seen[1]
    if sum(table) & 0xFF:
        line = f"PCI IRQ routing table at F{seen[0]:04X}h: version 1.0, {len(table)} bytes, checksum wrong, not decoded"
        if line.encode() not in got.stdout.split(b"\r\n"):
            problems.append(f"the table's bytes add up to {sum(table) & 0xFF:02X}h, and FERRO.EXE does not say {line!r}")
        print(f"{machine} irq: the BIOS's table at F{seen[0]:04X}h has a wrong checksum; FERRO.EXE and biosdecode "
              "both refuse it")
        return problems
    router = (table[8], table[9] >> 3, table[9] & 7)
    line = next((l for l in got.stdout.split(b"\r\n") if l.startswith(b"Interrupt router ")), b"")
    absent = b"not found among the listed functions" in line
    if absent == (router in got.functions):
        problems.append(f"the router {router[0]:02X}:{router[1]:02X}.{router[2]} is "
                        f"{'' if router in got.functions else 'not '}on the bus, and FERRO.EXE says {line!r}")
    print(f"{machine} irq: the table at F{seen[0]:04X}h names the router {router[0]:02X}:{router[1]:02X}."
          f"{router[2]}, which is {'' if router in got.functions else 'not '}on the bus: {line.decode('latin-1')}")
    return problems


def bundled_area(source, machine):
    """The bundled BIOS area of a QEMU machine (data/bios/)."""
    with open(os.path.join(source, "data", "bios", f"qemu-{machine}.bin"), "rb") as f:
        return f.read()


def routing_against_biosdecode(got, work):
    """FERRO.EXE's report against biosdecode on the area it read, and its
    ties against the dump it wrote."""
    image = os.path.join(work, "bios.mem")
    bios_check.low_memory_image(bytes(got.bios), image)
    try:
        peer = bios_check.parse_biosdecode(bios_check.run_biosdecode(image))
    except (OSError, RuntimeError) as error:
        return [f"biosdecode (Debian package dmidecode) could not be run: {error}"]
    report = got.stdout.decode("latin-1")
    _, ours = bios_check.parse_report(report)
    problems = bios_check.differences(ours, peer, "FERRO.EXE against biosdecode")
    if len(peer) != 1:
        if not ours and not peer:
            return problems  # refused by both
        return problems + [f"biosdecode finds {len(peer)} routing tables"]
    dump = bytes(got.files.get(DUMP, b"")).decode("latin-1")
    tie_problems, ties = bios_check.check_ties(dump + report, peer[0])
    print(f"FERRO.EXE's routing table equals biosdecode's ({len(peer[0]['entries'])} entries), "
          f"{ties} functions tied to their entries")
    return problems + tie_problems


def split_port_report(machine, got, sim_stdout):
    """The DEBUG run's port report shows what the BIOS left in the address
    register, which the capture does not hold: it must be what the loader
    read there before the program ran. (QEMU answers a byte read of 0CFBh
    with the register's low byte, Bochs with FFh, where a real chipset
    gives bits 31-24.) Returns the problems and both outputs without the
    report, which must match."""
    report = PORT_REPORT.match(got.stdout)
    if report is None:
        return [f"the DEBUG output does not start with a Port[0CFB]= report: {got.stdout[:20]!r}"], got.stdout, sim_stdout
    dword, byte = got.config_address or (None, None)
    print(f"{machine} debug: FERRO.EXE reports {report.group(0).strip().decode()}; before it ran, "
          f"0CF8h held {dword:08X}h and a byte read of 0CFBh gave {byte:02X}h")
    problems = []
    if report.group(0) != b"Port[0CFB]=%02X\r\n" % byte:
        problems.append(f"the port report {report.group(0)!r} is not the {byte:02X}h that 0CFBh held")
    return problems, got.stdout[report.end():], PORT_REPORT.sub(b"", sim_stdout, count=1)


def check_debug_trace(stdout):
    """The DEBUG run's own claims, on top of the equality with the
    simulator: mechanism 1's test over all 32 devices of bus 0, mechanism
    1 confirmed and named on the search line."""
    problems = []
    for text in (b"Testing CFG methode 1, start", b"Testloop, ReadPCI(0,0,0,0), Devices= 0",
                 b"31,0), Devices=", b"It is realy CFG methode 1", b"Searching PCI-Devices (CFG_Type 1)"):
        if text not in stdout:
            problems.append(f"the DEBUG trace lacks {text!r}")
    return problems


PROBE_TEXT = b"two lines\r\nfrom the test disk\r\n"


def check_loader(args):
    failures = []
    probe_text = os.path.join(args.work, "probe.txt")
    os.makedirs(args.work, exist_ok=True)
    with open(probe_text, "wb") as f:
        f.write(PROBE_TEXT)
    probe = guest_files(args.guest)["PROBE.EXE"]
    files = [("PROBE.EXE", probe), ("PROBE.TXT", probe_text)]
    expected = (b"tail=[ one Two]\r\nsft=%02X\r\npath=C:\\PROBE.EXE\r\nreloc=ok\r\nsize=%08X\r\n" + PROBE_TEXT +
                b"missing=02\r\nkey=%s\r\n")
    # (name, machine, command tail, handle 1's entry, keys, standard output,
    #  exit status or None for a stop, the stop message's start)
    cases = [
        ("console", "pc", " one Two", 1, 1, expected % (1, len(PROBE_TEXT), b"0D"), 7, None),
        ("redirected", "q35", " one Two", 3, 0, expected % (3, len(PROBE_TEXT), b"none"), 7, None),
        ("unprovided_function", "pc", " S", 1, 0, None, None,
         "INT 21h AH=30h AL=00h (this function) is not provided by the test loader; called from "),
        ("unprovided_vector", "pc", " I", 1, 0, None, None, "INT 20h is not provided by the test loader"),
    ]
    for name, machine, tail, handle1, keys, stdout, status, stop in cases:
        work = os.path.join(args.work, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        disk = os.path.join(work, "disk.img")
        make_image(args.guest, disk, "PROBE.EXE", tail, files, handle1, keys)
        try:
            got = boot(machine, disk, work, args.timeout, devices=[])
        except RunError as error:
            failures.append(f"{name}: {error}")
            continue
        problems = list(got.problems)
        if stdout is not None and got.stdout != stdout:
            problems.append(f"standard output {got.stdout!r}, expected {stdout!r}")
        if got.status != status:
            problems.append(f"exit status {got.status}, expected {status}")
        if stop is None and got.stop is not None:
            problems.append(f"the loader stopped: {got.stop}")
        if stop is not None and (got.stop is None or not got.stop.startswith(stop)):
            problems.append(f"the loader's stop message {got.stop!r}, expected one starting {stop!r}")
        if stop is not None and got.stop is not None and not got.stdout.endswith(
                b"\r\nLOADER-STOP " + got.stop.encode("latin-1") + b"\n"):
            problems.append(f"the debug console does not end with the stop message: {got.stdout[-120:]!r}")
        if stop is None and got.files != {"OUT.TXT": bytearray(b"created\r\n")}:
            problems.append(f"created files {dict(got.files)!r}, expected OUT.TXT with 'created'")
        failures += [f"{name} ({machine}): {problem}" for problem in problems]
        if not problems:
            print(f"loader {name} ({machine}): as expected")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    machine = commands.add_parser("machine")
    machine.add_argument("--machine", required=True, choices=MACHINES)
    for name in ("dos", "sim", "source"):
        machine.add_argument(f"--{name}", required=True)
    loader = commands.add_parser("loader")
    for command in (machine, loader):
        command.add_argument("--guest", required=True)
        command.add_argument("--work", required=True)
        command.add_argument("--timeout", type=int, default=TIMEOUT)
    args = parser.parse_args()
    for name in ("guest", "work", "dos", "sim", "source"):
        if getattr(args, name, None):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if shutil.which(QEMU) is None:
        print(f"FAIL: {QEMU} is not installed (Debian package qemu-system-x86)")
        return 1
    for path in guest_files(args.guest).values():
        if not os.path.exists(path):
            print(f"FAIL: {path} is missing: build the guest (target dos_qemu_guest)")
            return 1
    failures = check_machine(args) if args.command == "machine" else check_loader(args)
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
