"""What the two comparisons with lspci -vv share (caps_compare.py for the
capabilities, ext_compare.py for the extended ones): the count of what was
compared, the walk over ferrolist's listing, and the command line that
compares two saved files."""
import re
import sys

from expected_report import PROMPT, PROMPT_ERASE  # the pager prompt, written once


def listed_lines(data, pattern):
    """ferrolist's listing (bytes as written, pager prompts and all): every
    function it lists, with the matches of pattern among the lines that
    follow its two, {(bus, device, function): [match, ...]}."""
    text = data.replace(PROMPT + PROMPT_ERASE, b"").decode("cp437")
    functions = {}
    bus = None
    matches = None
    for line in text.split("\r\n"):
        line = line.replace("\b", "")
        heading = re.match(r"Bus Nr\. ([0-9A-F]{2})h$", line)
        if heading:
            bus = int(heading.group(1), 16)
            continue
        first = re.match(r"([0-9A-F]{2}) ([0-7]) Vendor=", line)
        if first and bus is not None:
            matches = functions.setdefault((bus, int(first.group(1), 16), int(first.group(2))), [])
            continue
        found = re.match(pattern, line)
        if found and matches is not None:
            matches.append(found)
    return functions


def lspci_capabilities(text):
    """lspci -vv's text: every function it shows, with its capabilities in
    order, {(bus, device, function): [(header, [line, ...]), ...]}: header
    the text after "Capabilities: " and the lines under it, stripped."""
    functions = {}
    caps = None
    lines = None  # those of the capability the text is in, if any
    for line in text.splitlines():
        header = re.match(r"(?:[0-9a-f]{4}:)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ", line)
        if header:
            caps = functions.setdefault(tuple(int(p, 16) for p in header.groups()), [])
            lines = None
        elif caps is not None and line.startswith("\tCapabilities: "):
            lines = []
            caps.append((line[len("\tCapabilities: "):], lines))
        elif lines is not None and line.startswith("\t\t"):
            lines.append(line.strip())
        else:
            lines = None
    return functions


def summary(parse_ferrolist, ferrolist_out):
    """How many functions, and how many capabilities of them, were compared."""
    ours = parse_ferrolist(ferrolist_out)
    return len(ours), sum(len(caps) for caps in ours.values())


def main(compare, parse_ferrolist, noun):
    """COMPARE.py FERROLIST_OUTPUT LSPCI_VV: the differences, or one line of
    what agrees; the exit status 1 when they differ."""
    with open(sys.argv[1], "rb") as f:
        ferrolist_out = f.read()
    with open(sys.argv[2], encoding="latin-1") as f:
        lspci_text = f.read()
    failures = compare(ferrolist_out, lspci_text)
    for failure in failures:
        print(failure)
    if not failures:
        functions, caps = summary(parse_ferrolist, ferrolist_out)
        print(f"agree on {functions} functions and {caps} {noun}")
    return 1 if failures else 0
