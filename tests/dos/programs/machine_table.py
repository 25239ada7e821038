#!/usr/bin/env python3
"""Turns a machine file in lspci -xxx text into the C++ table that
FERROPCI.EXE's simulated chipset answers from.

  machine_table.py MACHINE.lspci OUT.h

Accepts what the simulated PC accepts of that form: a header "BB:DD.F" or
"0000:BB:DD.F" (hex) with any text after it, rows "OO:" and 16 hex bytes,
blank lines, "#" lines and lines starting with a blank or tab. Rows at 100h
and above are passed over; bytes no row gives are 00h."""
import re
import sys


def kept_length(data):
    """The bytes up to the last non-zero dword; the simulated chipset reads
    00h after them."""
    length = len(data)
    while length > 0 and not any(data[length - 4:length]):
        length -= 4
    return length


def main():
    source, target = sys.argv[1], sys.argv[2]
    functions = []
    header = re.compile(r"^(?:0000:)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])(?:\s|$)")
    row = re.compile(r"^([0-9a-fA-F]{2,3}):((?: [0-9a-fA-F]{2}){16})\s*$")
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith(("#", " ", "\t")):
                continue
            m = header.match(line)
            if m:
                bus, device, function = (int(g, 16) for g in m.groups())
                if device > 31:
                    sys.exit(f"{source}:{number}: device {device:02X} out of range")
                functions.append([bus, device, function, [0] * 256])
                continue
            m = row.match(line)
            if m and functions:
                offset = int(m.group(1), 16)
                if offset < 256:
                    functions[-1][3][offset:offset + 16] = [int(b, 16) for b in m.group(2).split()]
                continue
            sys.exit(f"{source}:{number}: neither a function header nor a row")
    with open(target, "w", encoding="ascii") as out:
        out.write(f"// Made by machine_table.py from {source.split('/')[-1]}.\n")
        out.write("#include \"simulated_chipset.h\"\n\n")
        out.write("namespace ferro::dostest {\n\n")
        for index, (bus, device, function, data) in enumerate(functions):
            length = kept_length(data)
            out.write(f"FERRO_FAR_PLACE const uint8_t kFunction{index}Bytes[{max(length, 1)}] = {{\n")
            for i in range(0, length, 16):
                out.write("    " + ", ".join(f"0x{b:02X}" for b in data[i:min(i + 16, length)]) + ",\n")
            out.write("};\n")
        out.write(f"FERRO_FAR_PLACE const SimulatedFunction kSimulatedFunctions[{max(len(functions), 1)}] = {{\n")
        for index, (bus, device, function, data) in enumerate(functions):
            length = kept_length(data)
            out.write(f"    {{{bus}, {device}, {function}, {length}, kFunction{index}Bytes}},\n")
        out.write("};\n")
        out.write(f"constexpr unsigned kSimulatedFunctionCount = {len(functions)};\n\n")
        out.write("}  // namespace ferro::dostest\n")


if __name__ == "__main__":
    main()
