"""What the two comparisons with lspci -vv share (caps_compare.py for the
capabilities, ext_compare.py for the extended ones): the count of what was
compared, and the command line that compares two saved files."""
import sys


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
