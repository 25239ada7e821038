#!/usr/bin/env python3
"""Writes the raw disk image that the test loader boots from.

  make_disk.py --boot BOOT.BIN --loader LOADER.BIN --program NAME
               [--path C:\\NAME] [--tail TEXT] [--handle1 N] [--keys N] [--screen]
               [--file NAME=HOSTPATH ...] --output DISK.IMG

Layout, in 512-byte sectors:
  0        the boot sector, with the loader's sector count in the word at
           offset 1FCh
  1 ...    the loader
  then     the directory sector (below)
  then     each file from a sector boundary on
The image is padded to 1 MB so that every BIOS takes it for a hard disk.

The directory sector (loader.cpp reads the same layout):
  0    "FERRODSK"
  8    handle 1's entry in the PSP handle table (1: the console; any other
       value makes standard output count as redirected)
  9    Enter keys the loader types ahead into the BIOS keyboard buffer
  10   number of files (at most 8)
  11   flags: 1 = log the text screen at the program's exit; 2 = writes to
       handle 1 fail (carry, error 1Dh: write fault); 4 = writes to handle
       1 write nothing (AX = 0, as DOS answers on a full disk); 8 = log
       the BIOS area F0000h-FFFFFh at the program's exit
  12   the program's file name, 16 bytes, NUL-padded
  28   the program's path for the end of its environment, 68 bytes
  96   the command tail's length, then the tail (at most 126 bytes)
  224  the files: name (16 bytes, upper case, NUL-padded), first sector,
       size in bytes (little-endian 32-bit each)
"""
import argparse
import struct
import sys

SECTOR = 512
MAX_FILES = 8
MAX_LOADER_SECTORS = 64
MIN_IMAGE = 1 << 20


def fail(message):
    print(f"make_disk.py: {message}", file=sys.stderr)
    sys.exit(2)


def padded(data):
    return data + b"\0" * (-len(data) % SECTOR)


def field(text, size, what):
    data = text.encode("latin-1")
    if len(data) >= size:
        fail(f"{what} {text!r} is longer than {size - 1} bytes")
    return data + b"\0" * (size - len(data))


STDOUT_FAILS = {None: 0, "fault": 2, "full": 4}


def build(boot, loader, program, path, tail, handle1, keys, files, screen=False, stdout_fails=None, bios=False):
    if len(boot) != SECTOR or boot[510:512] != b"\x55\xAA":
        fail("the boot sector is not 512 bytes ending in 55h AAh")
    loader = padded(loader)
    loader_sectors = len(loader) // SECTOR
    if not 0 < loader_sectors <= MAX_LOADER_SECTORS:
        fail(f"the loader takes {loader_sectors} sectors; the boot sector reads 1 to {MAX_LOADER_SECTORS}")
    if len(files) > MAX_FILES:
        fail(f"at most {MAX_FILES} files fit the directory")
    tail_bytes = tail.encode("latin-1")
    if len(tail_bytes) > 126:
        fail("the command tail is longer than 126 bytes")
    if not 0 <= handle1 <= 255 or not 0 <= keys <= 255:
        fail("--handle1 and --keys are bytes")
    names = [name.upper() for name, _ in files]
    if program.upper() not in names:
        fail(f"the program {program} is not among the files")

    boot = bytearray(boot)
    struct.pack_into("<H", boot, 0x1FC, loader_sectors)
    directory_lba = 1 + loader_sectors
    next_lba = directory_lba + 1
    entries = b""
    bodies = b""
    for name, data in zip(names, (data for _, data in files)):
        entries += field(name, 16, "the file name") + struct.pack("<II", next_lba, len(data))
        bodies += padded(data)
        next_lba += len(padded(data)) // SECTOR
    flags = (1 if screen else 0) | STDOUT_FAILS[stdout_fails] | (8 if bios else 0)
    directory = (b"FERRODSK" + bytes([handle1, keys, len(files), flags]) +
                 field(program.upper(), 16, "the program name") + field(path, 68, "the path") +
                 bytes([len(tail_bytes)]) + tail_bytes.ljust(127, b"\0") + entries)
    assert len(directory) <= SECTOR
    image = bytes(boot) + loader + padded(directory) + bodies
    return image + b"\0" * max(0, MIN_IMAGE - len(image))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boot", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--path")
    parser.add_argument("--tail", default="")
    parser.add_argument("--handle1", type=int, default=1)
    parser.add_argument("--keys", type=int, default=0)
    parser.add_argument("--screen", action="store_true", help="log the text screen at the program's exit")
    parser.add_argument("--file", action="append", default=[], metavar="NAME=HOSTPATH")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    files = []
    for item in args.file:
        name, sep, host = item.partition("=")
        if not sep:
            fail(f"--file {item}: expected NAME=HOSTPATH")
        with open(host, "rb") as f:
            files.append((name, f.read()))
    with open(args.boot, "rb") as f:
        boot = f.read()
    with open(args.loader, "rb") as f:
        loader = f.read()
    path = args.path or "C:\\" + args.program.upper()
    image = build(boot, loader, args.program, path, args.tail, args.handle1, args.keys, files, args.screen)
    with open(args.output, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
