#!/usr/bin/env python3
"""Checks the DOS era list maker on a small list whose every group tests one
rule (tests/dos/fixtures/era_full.pci; the expected list beside it), and on
the delivered list: the signature first, END last, every kept VENDOR line's
group closed, every REV and MAX line kept, and nothing in the era list that
the full list does not hold.

  era_list_check.py ERA_LIST.PY FULL_LIST DOS_LIST"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "vendorlist"))
from list_format import HEADER_KEYS, LINE_END, LIST_END, SIGNATURE  # noqa: E402


def main():
    maker, full, dos = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "era.pci")
        subprocess.run([sys.executable, maker, os.path.join(HERE, "fixtures", "era_full.pci"), out], check=True)
        with open(out, "rb") as f:
            got = f.read()
        with open(os.path.join(HERE, "fixtures", "era_expected.pci"), "rb") as f:
            want = f.read()
        if got != want:
            failures.append("the small list's era part differs from fixtures/era_expected.pci")

    with open(full, "rb") as f:
        full_lines = f.read().split(LINE_END)
    with open(dos, "rb") as f:
        data = f.read()
    lines = data.split(LINE_END)
    if not lines[0].startswith(SIGNATURE):
        failures.append("the era list does not start with the signature")
    if LIST_END not in lines or lines[lines.index(LIST_END) + 1:] not in ([], [b""]):
        failures.append("the era list does not end with END")
    kept = set(lines)
    for wanted in (line for line in full_lines if line.lstrip(b" ")[:1] in (b"R", b"M") and line != full_lines[0]):
        if wanted not in kept and not wanted.lstrip(b" ").startswith(HEADER_KEYS):
            failures.append(f"the hand-kept line {wanted!r} is missing")
    full_set = set(full_lines)
    strays = [line for line in lines[2:] if line not in full_set]
    if strays:
        failures.append(f"lines that the full list does not hold: {strays[:3]!r}")
    for i, line in enumerate(lines):
        if line.startswith(b"V"):
            j = i + 1
            while j < len(lines) and lines[j].lstrip(b" ")[:1] in (b"D", b"R", b"M"):
                j += 1
            if j >= len(lines) or lines[j][:1] != b";":
                failures.append(f"the group {line!r} is not closed by a comment line")
                break
    for failure in failures:
        print(f"era list: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
