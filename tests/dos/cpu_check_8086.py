#!/usr/bin/env python3
"""The processor check at FERRO.EXE's entry must run on an 8086 and a 286,
which have to reach its "needs an 80386" message: every instruction from
_start up to ferro_cpu_checked, the failure path included, must be 8086
code, and every jump in it must land inside that code or on
ferro_cpu_checked.

  cpu_check_8086.py --objdump OBJDUMP --elf dos_FERRO_EXE.elf

Fails on an opcode that an 8086 runs as something else: the 0Fh escape of
the 286 and 386 (POP CS on an 8086; a conditional jump too far for its
short form is assembled as 0Fh 8xh), the size and segment prefixes 64h-67h
and the 186 opcodes 60h-6Fh (which an 8086 runs as short conditional
jumps), C0h, C1h, C8h and C9h. The text between the instructions (the
message) is passed over where it lies after the last int before it.
"""
import argparse
import re
import subprocess
import sys

NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(.*)$")
JUMP = re.compile(r"^(j\w+|loop\w*|call)\s+([0-9a-f]+)\b")


def symbol(objdump, elf, name):
    out = subprocess.run([objdump, "-t", elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[-1] == name:
            return int(parts[0], 16)
    sys.exit(f"FAIL: {elf} has no symbol {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--elf", required=True)
    args = parser.parse_args()
    start = symbol(args.objdump, args.elf, "_start")
    end = symbol(args.objdump, args.elf, "ferro_cpu_checked")
    out = subprocess.run([args.objdump, "-d", "-M", "i8086", f"--start-address={start}", f"--stop-address={end}",
                          args.elf], check=True, capture_output=True, text=True).stdout
    failures = []
    instructions = 0
    ended = False  # after the failure path's INT 21h AH=4Ch: the message follows
    prev_was_exit = False
    for line in out.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        address = int(match.group(1), 16)
        data = [int(b, 16) for b in match.group(2).split()]
        text = match.group(3).strip()
        if ended:
            continue
        instructions += 1
        at = 0
        while at < len(data) - 1 and data[at] in PREFIXES:
            at += 1
        if data[at] in NOT_8086:
            failures.append(f"{address:04X}: {match.group(2).strip()} ({text}) is not 8086 code")
        jump = JUMP.match(text)
        if jump:
            target = int(jump.group(2), 16)
            if not start <= target <= end:
                failures.append(f"{address:04X}: {text} leaves the check before it has passed")
        if data == [0xCD, 0x21] and prev_was_exit:
            ended = True
        prev_was_exit = data[:1] == [0xB8] and data[1:3] == [0x01, 0x4C]
    if instructions < 10:
        failures.append(f"only {instructions} instructions between _start and ferro_cpu_checked")
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print(f"the processor check: {instructions} instructions from {start:04X}h to {end:04X}h, all 8086 code")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
