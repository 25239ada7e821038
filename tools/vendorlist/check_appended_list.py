#!/usr/bin/env python3
"""Checks that an executable carries the vendor list as the program finds it:
the list's bytes at the very end, after the program image, and its 23-byte
signature exactly once in the whole file, where the list begins. A second
occurrence before it (the program's own text, or a list appended twice)
would be found first.

    check_appended_list.py EXECUTABLE LIST
"""
import sys

from list_format import SIGNATURE


def check(executable, listing):
    problems = []
    if not listing.startswith(SIGNATURE):
        problems.append("the list does not begin with the signature")
    if not executable.endswith(listing) or len(executable) <= len(listing):
        problems.append("the executable does not end with the list after a program image")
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
    exe_path, list_path = sys.argv[1], sys.argv[2]
    with open(exe_path, "rb") as f:
        executable = f.read()
    with open(list_path, "rb") as f:
        listing = f.read()
    problems = check(executable, listing)
    for problem in problems:
        print(f"{exe_path}: {problem}")
    if not problems:
        print(f"{exe_path}: image of {len(executable) - len(listing)} bytes, then the list of {len(listing)} bytes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
