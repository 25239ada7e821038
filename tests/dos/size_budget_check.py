#!/usr/bin/env python3
"""Checks the room-to-grow rule of the DOS build (cmake/dos/make_exe.py): a
program fails its build when its code passes 60 KB, or when it holds device
records and its heap has no room for a full table of them; the failure names
the figures. Then that the executables just built carry the size lines.

  size_budget_check.py MAKE_EXE.PY SIZES..."""
import importlib.util
import os
import sys

sys.dont_write_bytecode = True  # nothing generated in the source tree


def load(path):
    spec = importlib.util.spec_from_file_location("make_exe", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def symbols(code, heap, record=406, slots=129, program=True):
    sym = {"__code_size": code, "__heap_start": 0x800, "__heap_end": 0x800 + heap, "__stack_size": 4992}
    if record:
        sym.update({"__record_size": record, "__record_slots": slots})
    if program:
        sym["_ZN5ferro10RunProgramERNS_8PlatformE.constprop.0"] = 0x100
    return sym


def main():
    make_exe = load(sys.argv[1])
    limit = 60 * 1024
    full = 129 * 406
    cases = [
        # (what, symbols, faults expected: words each fault's line holds)
        ("code at the limit, a full table", symbols(limit, full), []),
        ("code one byte past the limit", symbols(limit + 1, full), [["61,441", "61,440"]]),
        ("one record short", symbols(40000, full - 1), [["128 device records", "129"]]),
        ("an odd record size takes an even share", symbols(40000, 129 * 406, record=405), []),
        ("an odd record size one short", symbols(40000, 129 * 406 - 1, record=405), [["128 device records"]]),
        ("both at once", symbols(limit + 16, 0), [["61,456"], ["0 device records"]]),
        ("a program without records", symbols(1000, 0, record=None, program=False), []),
        ("the runtime's record sizes without the program", symbols(1000, 0, program=False), []),
    ]
    failures = []
    for what, sym, want in cases:
        got = make_exe.budget_faults(sym)
        if len(got) != len(want) or any(not all(word in line for word in words) for line, words in zip(got, want)):
            failures.append(f"{what}: faults {got}, expected lines with {want}")

    for sizes in sys.argv[2:]:
        with open(sizes, encoding="utf-8") as f:
            lines = f.read()
        name = os.path.basename(sizes)[: -len(".sizes")]
        for part in (f"{name}: code ", "; texts ", " of 65,536 bytes; data segment: data and BSS ",
                     f"{name}: holds "):
            if part not in lines:
                failures.append(f"{sizes}: no '{part}' in the size lines:\n{lines}")

    for failure in failures:
        print(failure)
    print(f"{len(cases)} cases, {len(sys.argv) - 2} size files, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
