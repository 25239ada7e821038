#!/usr/bin/env python3
"""Checks that an executable carries the vendor list as the program finds it:
the list and its index (as the build made them) at the very end, after the
program image, the list's bytes unchanged in front of the index, and its
23-byte signature exactly once in the whole file, where the list begins. A
second occurrence before it (the program's own text, or a list appended
twice) would be found first.

    check_appended_list.py EXECUTABLE LIST INDEXED_LIST
"""
import sys

from index_vendor_list import INDEX_SIGNATURE
from list_format import SIGNATURE


def check(executable, plain, listing):
    problems = []
    if not listing.startswith(SIGNATURE):
        problems.append("the list does not begin with the signature")
    if not listing.startswith(plain) or listing[len(plain):len(plain) + 1] == b"" or \
            listing[-len(INDEX_SIGNATURE):] != INDEX_SIGNATURE:
        problems.append("the carried list is not the list followed by its index")
    if not executable.endswith(listing) or len(executable) <= len(listing):
        problems.append("the executable does not end with the list and its index after a program image")
    start = len(executable) - len(listing)
    found = []
    at = executable.find(SIGNATURE)
    while at >= 0:
        found.append(at)
        at = executable.find(SIGNATURE, at + 1)
    if found != [start]:
        problems.append(f"the signature stands at {found}, expected only at {start}")
    return problems


def main():
    exe_path, plain_path, list_path = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(exe_path, "rb") as f:
        executable = f.read()
    with open(plain_path, "rb") as f:
        plain = f.read()
    with open(list_path, "rb") as f:
        listing = f.read()
    problems = check(executable, plain, listing)
    for problem in problems:
        print(f"{exe_path}: {problem}")
    if not problems:
        print(f"{exe_path}: image of {len(executable) - len(listing)} bytes, then the list of {len(plain)} bytes "
              f"and its index of {len(listing) - len(plain)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
