#!/usr/bin/env python3
"""Runs ferrolist-sim once as a case file says and compares exact bytes.

A case file NAME.case holds lines "key: value" (a "#" line is a comment):

  args:     the simulator's command line; {fixtures} and {machines} stand for
            tests/whole/fixtures and data/machines, {sim} for the binary
  keys:     the scripted keyboard, given to the simulator as --keys before
            the args; a backslash and r or n stand for Enter, two
            backslashes for one
  exit:     the expected exit status (default 0)
  stdout:   file with the expected standard output, relative to the case
            (default NAME.out when it exists; "empty" for no output at all)
  stderr:   the expected standard error, one line, exactly (default: empty)
  stats:    the expected --stats line, exactly
  file:     NAME=PATH copies PATH (relative to the case) into the working
            directory as NAME before the run; may be repeated
  dump:     NAME=PATH expects the file NAME in the working directory to hold
            exactly the bytes of PATH; NAME=absent expects no such file
  stdout-to: "full" runs with standard output on /dev/full
  signal:   MS sends SIGINT after MS milliseconds

The program runs in a fresh temporary directory, which is also where a dump
file lands. Run: run_case.py SIM CASE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def show(data):
    return repr(data[:2000])


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return i
    return min(len(got), len(want))


def main():
    sim, case_path = sys.argv[1], sys.argv[2]
    case_dir = os.path.dirname(os.path.abspath(case_path))
    name = os.path.splitext(os.path.basename(case_path))[0]
    fields = {"files": [], "dumps": []}
    with open(case_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition(":")
            value = value.strip()
            if key == "file":
                fields["files"].append(value)
            elif key == "dump":
                fields["dumps"].append(value)
            else:
                fields[key.strip()] = value

    def expand(text):
        return (text.replace("{fixtures}", os.path.join(HERE, "fixtures"))
                .replace("{machines}", os.path.join(ROOT, "data", "machines"))
                .replace("{sim}", sim))

    failures = []
    with tempfile.TemporaryDirectory() as work:
        for entry in fields["files"]:
            target, _, source = entry.partition("=")
            shutil.copyfile(os.path.join(case_dir, expand(source)), os.path.join(work, target))
        stats_path = os.path.join(work, ".stats")
        args = [sim]
        if "stats" in fields:
            args += ["--stats", stats_path]
        if "keys" in fields:
            import re
            escapes = {"r": "\r", "n": "\n", "\\": "\\"}
            args += ["--keys", re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), fields["keys"])]
        # A simple shell-like split: words separated by blanks, '...' quotes.
        import shlex
        args += [expand(a) for a in shlex.split(fields.get("args", ""))]
        stdout_target = subprocess.PIPE
        full = None
        if fields.get("stdout-to") == "full":
            full = open("/dev/full", "wb")
            stdout_target = full
        proc = subprocess.Popen(args, cwd=work, stdin=subprocess.DEVNULL, stdout=stdout_target,
                                stderr=subprocess.PIPE)
        if "signal" in fields:
            import time
            time.sleep(int(fields["signal"]) / 1000.0)
            proc.send_signal(signal.SIGINT)
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            print(f"{name}: the run did not end within 60 s")
            return 1
        if full:
            full.close()
            out = b""
        want_exit = int(fields.get("exit", "0"))
        if proc.returncode != want_exit:
            failures.append(f"exit status {proc.returncode}, expected {want_exit}")
        want_err = fields.get("stderr", "")
        got_err = err.decode("latin-1").rstrip("\n")
        if got_err != want_err:
            failures.append(f"standard error {got_err!r}, expected {want_err!r}")
        out_file = fields.get("stdout")
        if out_file is None and os.path.exists(os.path.join(case_dir, name + ".out")):
            out_file = name + ".out"
        if out_file == "empty":
            want_out = b""
        elif out_file:
            with open(os.path.join(case_dir, out_file), "rb") as f:
                want_out = f.read()
        else:
            want_out = None
        if want_out is not None and out != want_out:
            at = first_difference(out, want_out)
            failures.append(f"standard output differs at byte {at}:\n  got  {show(out[max(0, at - 40):at + 80])}\n"
                            f"  want {show(want_out[max(0, at - 40):at + 80])}")
            with open(os.path.join(tempfile.gettempdir(), f"ferro-{name}.got"), "wb") as f:
                f.write(out)
        if "stats" in fields:
            try:
                with open(stats_path, encoding="ascii") as f:
                    got_stats = f.read().rstrip("\n")
            except OSError:
                got_stats = "(no stats file)"
            if got_stats != fields["stats"]:
                failures.append(f"stats {got_stats!r}, expected {fields['stats']!r}")
        for entry in fields["dumps"]:
            target, _, source = entry.partition("=")
            path = os.path.join(work, target)
            if source == "absent":
                if os.path.exists(path):
                    failures.append(f"{target} exists, expected none")
                continue
            with open(os.path.join(case_dir, source), "rb") as f:
                want = f.read()
            try:
                with open(path, "rb") as f:
                    got = f.read()
            except OSError:
                failures.append(f"{target} was not written")
                continue
            if got != want:
                at = first_difference(got, want)
                failures.append(f"{target} differs at byte {at}:\n  got  {show(got[max(0, at - 40):at + 80])}\n"
                                f"  want {show(want[max(0, at - 40):at + 80])}")
    for failure in failures:
        print(f"{name}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
