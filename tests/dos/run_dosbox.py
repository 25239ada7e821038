#!/usr/bin/env python3
"""Runs one DOS program in DOSBox as a case file says and compares exact
bytes, with ferrolist-sim as the reference where both see the same input.

  run_dosbox.py --dosbox DOSBOX --dos DIR --sim SIM CASE

DIR is the DOS sub-build (FERRO.EXE, FERROPCI.EXE, FERROLNK.EXE, KEYS.EXE,
SCREEN.EXE, Vendor.DOS). A case file NAME.case holds lines "key: value" ("#" lines are
comments):

  program:  FERRO (default: the real FERRO.EXE, which finds no PCI bus in
            DOSBox), FERROPCI (the program with the simulated chipset of
            the bundled machine), FERROGLU (the same with the machine of
            fixtures/glue_pager.lspci: the glue chip and enough functions
            for a pager prompt), FERROLNK (the same with the made-up PCI
            Express links of tests/whole/fixtures/links.lspci) or ACPIWIN
            (the window search in the ACPI tables on made-up tables); each
            runs as C:\\FERRO.EXE
  args:     the program's DOS command line
  console:  "yes" runs the program on the screen instead of "> OUT.TXT"
  stdin:    "nul" runs the program with "< NUL", so that reading DOS
            standard input instead of the keyboard would find nothing
  prefill:  "yes" writes fixtures/fill.txt on the screen after the batch
            file's CLS and before the program, so that the screen shows
            whether the program cleared it (the simulator's screen starts
            with the same text)
  machine:  DOSBox's machine (default svga_s3; hercules: a monochrome
            adapter, text at B000h)
  hooks:    words for HOOKS.EXE, which stays resident before the program:
            BREAK n (n timer ticks later, what the BIOS does on Ctrl-Break),
            NOWAIT or LATEWAIT (INT 15h AH=86h fails at once, or after it
            waited, as some BIOSes do)
  write_hooks: words for a second HOOKS.EXE run right before the program,
            so that the file created last is the program's own: WRITEFAIL n,
            WRITEBREAK n or WRITECRITICAL n (at the n-th write to it, the
            write fails, a Ctrl-Break comes, or a critical error asks the
            program's INT 24h handler and obeys its answer)
  settick:  N: the BIOS tick count is set to N right before the program
            (KEYS SETTICKS), e.g. just below a carry into its high word
  tick_carries: N: after the program, KEYS CARRIES N sets the BIOS tick
            count just below a carry into its high word N times and reads it
            as the program's waits do: no read may be torn
  keys_left: the number of keys expected in the BIOS keyboard buffer after
            the program (KEYS COUNT)
  ticks:    "measured": the BIOS ticks that pass while the program runs
            must cover the milliseconds that ferrolist-sim's --stats says
            the run waits (waited_ms), less one tick; "measured, at most
            twice": and be no more than twice that and one second
  keys:     words for KEYS.EXE, run before the program (CR is Enter)
  file:     NAME=PATH copies PATH (relative to the case; {dos} is DIR, {root}
            the source tree) into the DOS directory, and into the
            simulator's, as NAME; repeatable
  simfile:  NAME=PATH the same for the simulator's directory only
  exit:     the expected exit status (default 0), read back through a
            descending "if errorlevel" chain
  sim:      ferrolist-sim's arguments for the same input ({root} as above,
            \\r in a word is a carriage return); its standard
            output is the expected OUT.TXT, or with console: yes, its
            --console output drawn on an 80x25 screen is the expected screen
  stdout:   file with the expected OUT.TXT instead of sim ("empty": none)
  until:    OUT.TXT must be the simulator's output up to and including the
            first occurrence of this text (a run that ends early); in
            double quotes it keeps its blanks, and \\r and \\n stand for CR
            and LF
  timeout:  seconds for the DOSBox run (default 90)
  dump:     NAME compares the file NAME that the program wrote with the one
            the simulator wrote, which both must have written; NAME=absent
            expects no such file; NAME=unchanged expects the bytes that
            file: put there
  stderr:   the expected one-line report on the screen (console: yes not
            needed): the last non-empty screen row
  lspci:    NAME converts the dump file NAME that the program wrote with
            ferrolist-sim --lspci and has lspci -F decode it with -vv: both
            must succeed, and lspci must list every function of the dump

Every DOSBox run is headless (SDL dummy drivers, HOME in the run's own
directory, a generated configuration) and capped by a timeout.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "dos"))
from dos_pc import ROWS, Screen, run_dosbox  # noqa: E402  the screen model and DOSBox, shared with the benchmarks

TIMEOUT = 90


def read_case(path):
    fields = {"file": [], "dump": [], "simfile": []}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition(":")
            key, value = key.strip(), value.strip()
            if key in ("file", "dump", "simfile"):
                fields[key].append(value)
            else:
                fields[key] = value
    return fields


def batch(fields):
    lines = ["@echo off"]
    if fields.get("hooks"):
        lines.append("HOOKS " + fields["hooks"])
    if fields.get("keys"):
        lines.append("KEYS " + fields["keys"])
    lines.append("CLS")
    if fields.get("prefill") == "yes":
        lines.append("TYPE FILL.TXT")
    if fields.get("settick"):
        lines.append(f"KEYS SETTICKS {fields['settick']}")
    lines.append("KEYS TICKS TICKS0.TXT")
    if fields.get("write_hooks"):
        lines.append("HOOKS " + fields["write_hooks"])
    command = ("FERRO " + fields.get("args", "")).rstrip()
    if fields.get("stdin") == "nul":
        command += " < NUL"
    lines.append(command if fields.get("console") == "yes" else command + " > OUT.TXT")
    # Descending: "if errorlevel N" is true for every status from N up.
    for status in range(255, -1, -1):
        lines.append(f"if errorlevel {status} goto s{status}")
    for status in range(255, -1, -1):
        lines += [f":s{status}", f"echo {status}> RC.TXT", "goto done"]
    lines.append(":done")
    lines.append("KEYS TICKS TICKS1.TXT")
    lines.append("KEYS COUNT KEYSLEFT.TXT")
    if fields.get("tick_carries"):
        lines.append(f"KEYS CARRIES {fields['tick_carries']} CARRIES.TXT")
    lines.append("SCREEN > SCREEN.TXT")
    return "\r\n".join(lines) + "\r\n"


def find(directory, name):
    """DOSBox writes names as DOS gives them; look them up without case."""
    for entry in os.listdir(directory):
        if entry.upper() == name.upper():
            return os.path.join(directory, entry)
    return None


def read(directory, name):
    path = find(directory, name)
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def screen_dump(screen):
    """A drawn screen in the form that SCREEN.EXE writes."""
    out = b"".join(row + b"\r\n" for row in screen.text())
    out += f"cursor {screen.row} {screen.column}\r\n".encode()
    for number, row in enumerate(screen.cells):
        mask = "".join("H" if bright else "." for _, bright in row).rstrip(".")
        if mask:
            out += f"bright {number} {mask}\r\n".encode()
    return out


def run_sim(sim, args, expand, files, console):
    """ferrolist-sim in a fresh directory; returns the process, the files
    there afterwards and the counts of its --stats. The case's words are
    split first and expanded after, so that a path with blanks in it stays
    one word."""
    with tempfile.TemporaryDirectory() as work:
        for name, source in files:
            shutil.copyfile(source, os.path.join(work, name))
        words = [expand(w).replace("\\r", "\r") for w in shlex.split(args)]
        stats = os.path.join(os.path.dirname(work), os.path.basename(work) + ".stats")
        command = [sim, "--stats", stats] + (["--console"] if console else []) + words
        proc = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        written = {name.upper(): open(os.path.join(work, name), "rb").read() for name in os.listdir(work)}
    counts = {}
    if os.path.exists(stats):
        with open(stats) as f:
            counts = dict(item.split("=", 1) for item in f.read().split())
        os.remove(stats)
    return proc, written, counts


def show(data):
    return repr(data[:1500])


def compare(failures, what, got, want):
    if got == want:
        return
    if got is None:
        failures.append(f"{what} was not written")
        return
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    failures.append(f"{what} differs at byte {at}:\n  got  {show(got[max(0, at - 60):at + 100])}\n"
                    f"  want {show(want[max(0, at - 60):at + 100])}")


def lspci_check(sim, dump, name):
    """A dump written under DOS handed to lspci through --lspci."""
    if dump is None:
        return [f"{name} was not written"]
    lspci = shutil.which("lspci") or next((p for p in ("/usr/bin/lspci", "/usr/sbin/lspci") if os.path.exists(p)), None)
    if lspci is None:
        return ["lspci not found (Debian package pciutils)"]
    with tempfile.TemporaryDirectory() as work:
        machine, converted = os.path.join(work, name), os.path.join(work, "pc.lspci")
        with open(machine, "wb") as f:
            f.write(dump)
        with open(converted, "wb") as f:
            proc = subprocess.run([sim, "--machine", machine, "--lspci"], stdout=f, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        if proc.returncode != 0:
            return [f"--lspci on {name} ended with {proc.returncode}: {proc.stderr.decode('latin-1')}"]
        proc = subprocess.run([lspci, "-F", converted, "-vv"], capture_output=True, timeout=TIMEOUT)
    listed = [line for line in proc.stdout.decode("latin-1").splitlines() if line and not line[0].isspace()]
    if proc.returncode != 0 or len(listed) != dump.count(b"\r\nBus=") + dump.startswith(b"Bus="):
        return [f"lspci -F -vv on {name} converted ended with {proc.returncode} and listed {len(listed)} "
                f"functions: {proc.stderr.decode('latin-1')}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dosbox", required=True)
    parser.add_argument("--dos", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    args.sim = os.path.abspath(args.sim)
    args.dos = os.path.abspath(args.dos)
    case_dir = os.path.dirname(os.path.abspath(args.case))
    name = os.path.splitext(os.path.basename(args.case))[0]
    fields = read_case(args.case)
    if shutil.which(args.dosbox) is None:
        print(f"{name}: {args.dosbox} not found (Debian package dosbox)")
        return 1

    root = os.path.dirname(os.path.dirname(HERE))

    def expand(text):
        return text.replace("{dos}", args.dos).replace("{root}", root)

    def sources(specs):
        out = []
        for entry in specs:
            target, _, source = entry.partition("=")
            out.append((target, os.path.join(case_dir, expand(source))))
        return out

    files = sources(fields["file"])
    sim_files = files + sources(fields["simfile"])
    program = {"FERRO": "FERRO.EXE", "FERROPCI": "FERROPCI.EXE", "FERROGLU": "FERROGLU.EXE", "ACPIWIN": "ACPIWIN.EXE",
               "FERROLNK": "FERROLNK.EXE"}[
        fields.get("program", "FERRO")]
    fill = os.path.join(HERE, "fixtures", "fill.txt")
    console = fields.get("console") == "yes"
    timeout = int(fields.get("timeout", TIMEOUT))
    failures = []

    with tempfile.TemporaryDirectory(prefix=f"ferro-dos-{name}-") as work:
        drive = os.path.join(work, "c")
        os.mkdir(drive)
        shutil.copyfile(os.path.join(args.dos, program), os.path.join(drive, "FERRO.EXE"))
        for helper in ("KEYS.EXE", "SCREEN.EXE", "HOOKS.EXE"):
            shutil.copyfile(os.path.join(args.dos, helper), os.path.join(drive, helper))
        shutil.copyfile(fill, os.path.join(drive, "FILL.TXT"))
        for target, source in files:
            shutil.copyfile(source, os.path.join(drive, target))
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
            f.write(batch(fields))
        try:
            proc = run_dosbox(args.dosbox, work, drive, timeout, machine=fields.get("machine", "svga_s3"))
        except subprocess.TimeoutExpired:
            print(f"{name}: DOSBox did not end within {timeout} s")
            return 1
        status = read(drive, "RC.TXT")
        screen = read(drive, "SCREEN.TXT")
        if status is None or screen is None:
            print(f"{name}: the batch file did not run to its end (DOSBox status {proc.returncode})")
            print(proc.stdout.decode("latin-1")[-2000:])
            return 1
        want_exit = int(fields.get("exit", "0"))
        got_exit = int(status.strip() or b"-1")
        if got_exit != want_exit:
            failures.append(f"exit status {got_exit}, expected {want_exit}")

        sim_written = {}
        sim_counts = {}
        if "sim" in fields:
            sim_proc, sim_written, sim_counts = run_sim(args.sim, fields["sim"], expand, sim_files, console)
            want_sim = want_exit if "until" not in fields else 0
            if sim_proc.returncode != want_sim:
                failures.append(f"the simulator ended with {sim_proc.returncode}, expected {want_sim}")
            if console:
                drawn = Screen()
                if fields.get("prefill") == "yes":
                    with open(fill, "rb") as f:
                        drawn.draw(f.read())
                drawn.draw(sim_proc.stdout)
                compare(failures, "the screen", screen, screen_dump(drawn))
            elif "until" in fields:
                text = fields["until"]
                if len(text) >= 2 and text[0] == text[-1] == '"':
                    text = text[1:-1]
                text = text.replace("\\r", "\r").replace("\\n", "\n").encode("cp437")
                at = sim_proc.stdout.find(text)
                if at < 0:
                    failures.append(f"the simulator's output has no {fields['until']!r}")
                else:
                    compare(failures, "OUT.TXT", read(drive, "OUT.TXT"), sim_proc.stdout[:at + len(text)])
            else:
                compare(failures, "OUT.TXT", read(drive, "OUT.TXT"), sim_proc.stdout)
        if fields.get("tick_carries"):
            carries = read(drive, "CARRIES.TXT")
            if carries != b"torn 0\r\n":
                failures.append(f"reads of the BIOS tick count across {fields['tick_carries']} carries into its "
                                f"high word: {carries!r}, expected none torn")
        if "keys_left" in fields:
            left = read(drive, "KEYSLEFT.TXT")
            if left != f"keys {fields['keys_left']}\r\n".encode():
                failures.append(f"keys left in the BIOS keyboard buffer: {left!r}, expected {fields['keys_left']}")
        if fields.get("ticks", "").startswith("measured"):
            ticks = [read(drive, name) for name in ("TICKS0.TXT", "TICKS1.TXT")]
            waited = int(sim_counts.get("waited_ms", "-1"))
            if None in ticks or waited < 0:
                failures.append("no tick counts or no waited_ms from the simulator")
            else:
                elapsed = int(ticks[1].split()[1]) - int(ticks[0].split()[1])
                least = waited * 182 // 10000 - 1
                print(f"{name}: the run waits {waited} ms by the simulator's count; {elapsed} BIOS ticks passed "
                      f"({elapsed * 10000 // 182} ms), at least {least} needed")
                if elapsed < least:
                    failures.append(f"{elapsed} BIOS ticks passed while the program ran, fewer than the {least} "
                                    f"that its {waited} ms of waits take")
                most = 2 * least + 18
                if fields["ticks"] == "measured, at most twice" and elapsed > most:
                    failures.append(f"{elapsed} BIOS ticks passed while the program ran, more than the {most} "
                                    f"allowed for its {waited} ms of waits")
        if "stdout" in fields:
            want = b""
            if fields["stdout"] != "empty":
                with open(os.path.join(case_dir, fields["stdout"]), "rb") as f:
                    want = f.read()
            compare(failures, "OUT.TXT", read(drive, "OUT.TXT"), want)
        if "stderr" in fields:
            rows = [r for r in screen.split(b"\r\n")[:ROWS] if r.strip()]
            got = rows[-1].decode("cp437") if rows else ""
            if got != fields["stderr"]:
                failures.append(f"last screen row {got!r}, expected {fields['stderr']!r}")
        for entry in fields["dump"]:
            target, _, expected = entry.partition("=")
            got = read(drive, target)
            if expected == "absent":
                if got is not None:
                    failures.append(f"{target} exists, expected none")
                continue
            if expected == "unchanged":
                older = next((source for name, source in files if name.upper() == target.upper()), None)
                if older is None:
                    failures.append(f"no file: line puts {target} in place")
                    continue
                with open(older, "rb") as f:
                    compare(failures, target, got, f.read())
                continue
            if sim_written.get(target.upper()) is None:
                failures.append(f"the simulator wrote no {target}")
                continue
            compare(failures, target, got, sim_written.get(target.upper()))
        if "lspci" in fields:
            failures += lspci_check(args.sim, read(drive, fields["lspci"]), fields["lspci"])

    for failure in failures:
        print(f"{name}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
