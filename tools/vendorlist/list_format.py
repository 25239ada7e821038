"""The vendor list's form, as every script that writes, cuts, checks or
reads a list takes it: the signature that marks where a list begins (in a
file of its own or after a program image), CR LF line ends, at most 255
bytes of a line kept, the two header lines, the line that closes a group and
the list's last line.

Import it from beside this file (tools/vendorlist); a script elsewhere puts
this folder on sys.path first.
"""

# Written in two halves, as the program writes it.
SIGNATURE = b";PCI (c) " + b"Vandriquelmost"
LINE_END = b"\r\n"
LINE_LENGTH = 255  # the reader keeps the first 255 bytes of a line
# The header: the list's revision and its checksum, before the first group.
REVISION_LINE = b"LREV=04"
CHECKSUM_LINE = b"CSUM=0000h"
HEADER_KEYS = (b"LREV", b"CSUM")
GROUP_END = b";"
LIST_END = b"END"


def has_signature(data):
    return SIGNATURE in data


def header_end(data):
    """The offset just after the checksum line, where the groups may begin."""
    at = data.index(LINE_END + b"CSUM=") + len(LINE_END)
    return data.index(LINE_END, at) + len(LINE_END)
