"""Tests of the vendor list generator, on the small database and overlay in
testdata/, and of the form of the delivered list data/Vendor.PCI.

Run from this folder: python3 -m unittest test_make_vendor_list
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import list_format
import make_vendor_list as gen

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "testdata")
IDS = os.path.join(DATA, "pci.ids")
OVERLAY = os.path.join(DATA, "overlay.txt")
EXPECTED = os.path.join(DATA, "Vendor.PCI")
DELIVERED = os.path.join(gen.ROOT, "data", "Vendor.PCI")
SCRIPT = os.path.join(HERE, "make_vendor_list.py")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args, env=None):
    return subprocess.run([sys.executable, "-B", SCRIPT, *args], capture_output=True, env=env)


def format_problems(data):
    """Where data departs from the list's form: CR LF line ends, the signature
    line first, comment lines, LREV=04 and CSUM=0000h before the first group,
    VENDOR lines not indented, DEVICE lines by one space, REV and MAX lines
    by two, every group closed by a line holding only ";", END last."""
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append("does not end with CR LF")
    lines = data[:-2].split(b"\r\n") if data.endswith(b"\r\n") else data.split(b"\r\n")
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            problems.append(f"line {number}: a bare CR or LF")
        if len(line) > list_format.LINE_LENGTH:
            problems.append(f"line {number}: longer than {list_format.LINE_LENGTH} bytes")
        if line != line.rstrip(b" "):
            problems.append(f"line {number}: trailing blanks")
    if not lines or not lines[0].startswith(list_format.SIGNATURE):
        problems.append("the signature line is not first")
    if lines and lines[-1] != b"END":
        problems.append("END is not the last line")
    name = rb"(?: W: [^ ].*)?"
    kinds = [
        ("comment", re.compile(rb";.*")),
        ("header", re.compile(rb"LREV=04|CSUM=0000h")),
        ("vendor", re.compile(rb"VENDOR=[0-9A-F]{4}h" + name)),
        ("named", re.compile(rb" DEVICE=[0-9A-F]{4}h" + name)),
        ("byrev", re.compile(rb" DEVICE=[0-9A-F]{4}h")),
        ("rev", re.compile(rb"  REV=[0-9A-F]{2}h-[0-9A-F]{2}h" + name)),
        ("max", re.compile(rb"  MAX=[0-9A-F]{2}h")),
    ]
    # What may follow what: a group is VENDOR, entries, then ";".
    follows = {
        "comment": {"comment", "header", "vendor"},
        "header": {"comment", "header"},
        "vendor": {"named", "byrev", "close"},
        "named": {"named", "byrev", "max", "close"},
        "byrev": {"rev"},
        "rev": {"rev", "max", "named", "byrev", "close"},
        "max": {"rev", "named", "byrev", "close"},
        "close": {"comment", "vendor"},
    }
    state = "comment"
    headers = []
    for number, line in enumerate(lines[1:-1], 2):
        kind = next((k for k, pattern in kinds if pattern.fullmatch(line)), None)
        if kind == "named" and kinds[4][1].fullmatch(line):
            kind = "byrev"
        if kind == "comment" and state in ("vendor", "named", "rev", "max"):
            kind = "close" if line == b";" else "comment"
        if kind == "header":
            headers.append(line)
        if kind is None or kind not in follows[state]:
            problems.append(f"line {number}: {line[:60]!r} ({kind}) cannot follow a {state} line")
            break
        state = kind
    if sorted(headers) != [b"CSUM=0000h", b"LREV=04"]:
        problems.append(f"header lines {headers}")
    if state not in ("close", "comment"):
        problems.append("the last group is not closed")
    return problems


class Generator(unittest.TestCase):
    def test_the_fixture_gives_the_expected_list(self):
        built = gen.build_list(gen.read_database(IDS), gen.read_overlay(OVERLAY))
        self.assertEqual(built, read(EXPECTED))

    def test_same_inputs_give_the_same_bytes_in_every_run(self):
        outputs = []
        with tempfile.TemporaryDirectory() as work:
            for seed in ("1", "2", "3"):
                out = os.path.join(work, f"list{seed}")
                env = dict(os.environ, PYTHONHASHSEED=seed)
                result = run("--ids", IDS, "--overlay", OVERLAY, "--output", out, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs.append(read(out))
        self.assertEqual(outputs, [read(EXPECTED)] * 3)

    def test_the_lists_have_the_lists_form(self):
        for path in (EXPECTED, DELIVERED):
            with self.subTest(path=path):
                self.assertEqual(format_problems(read(path)), [])

    def test_the_form_check_sees_faults(self):
        good = read(EXPECTED)
        faults = {
            "bare LF": good.replace(b"\r\n", b"\n", 3),
            "group not closed": good.replace(b"mbH\r\n;\r\n", b"mbH\r\n", 1),
            "device indented by two": good.replace(b" DEVICE=5950h", b"  DEVICE=5950h"),
            "no END": good[: -len(b"END\r\n")],
            "trailing blank": good.replace(b"[Vortex]", b"[Vortex] "),
        }
        for what, data in faults.items():
            with self.subTest(what=what):
                self.assertNotEqual(format_problems(data), [])

    def test_subsystems_comments_and_classes_are_left_out(self):
        built = read(EXPECTED)
        for absent in (b"Smart-2SL", b"LSI53C810AE", b"A comment inside", b"Unclassified", b"Mass storage"):
            self.assertNotIn(absent, built)

    def test_overlay_replaces_database_entries_after_them_in_its_order(self):
        built = read(EXPECTED).decode("latin-1")
        group = built[built.index("VENDOR=1000h"):]
        group = group[: group.index("\r\n;\r\n")]
        self.assertEqual(
            [line.split(" W:")[0].strip() for line in group.split("\r\n")[1:]],
            ["DEVICE=0004h", "DEVICE=0020h", "DEVICE=0001h", "MAX=3Fh", "DEVICE=0003h", "REV=00h-0Fh",
             "REV=12h-12h", "MAX=7Fh", "REV=20h-FFh"])
        self.assertNotIn("53c810\r\n", built)
        self.assertIn("VENDOR=0E11h W: Compaq Computer Corporation\r\n", built)  # name kept

    def test_check_mode(self):
        with tempfile.TemporaryDirectory() as work:
            same = os.path.join(work, "same")
            changed = os.path.join(work, "changed")
            older = os.path.join(work, "older")
            good = read(EXPECTED)
            for path, data in ((same, good), (changed, good.replace(b"3Com", b"3COM")),
                               (older, good.replace(b"version 2001.02.03", b"version 2000.01.01"))):
                with open(path, "wb") as f:
                    f.write(data)
            for ids, path, status in ((IDS, same, 0), (IDS, changed, 1), (IDS, older, gen.SKIP_STATUS),
                                      (os.path.join(work, "absent.ids"), same, gen.SKIP_STATUS)):
                with self.subTest(ids=os.path.basename(ids), path=os.path.basename(path)):
                    result = run("--ids", ids, "--overlay", OVERLAY, "--check", path)
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)


class Transliteration(unittest.TestCase):
    def test_code_page_437(self):
        cases = [
            ("Gesellschaft f\u00fcr", b"Gesellschaft f\x81r"),  # code page 437 has it
            ("Stra\u00dfe 5 \u00b5s \u00e9", b"Stra\xe1e 5 \xe6s \x82"),
            ("M\u00e4rklin\u00ae", b"M\x84rklin(R)"),
            ("Systems\u2122 \u00a9", b"Systems(TM) (C)"),
            ("\u015aroda \u0141\u00f3d\u017a", b"Sroda L\xa2dz"),  # accents dropped
            ("a\u00a0b\u3000c\td", b"a b c d"),  # no-break, ideographic space, tab
            ("\u201cq\u201d \u2018s\u2019 \u2013 \u2014 \u2026", b'"q" \'s\' - - ...'),
            ("\ufb01ne \uff21", b"fine A"),  # compatibility forms
            ("\u4e2d\u6587", b"??"),
            ("trailing\u00a0 \u3000", b"trailing"),
            ("  leading", b"leading"),
            ("soft\u00adhyphen zero\u200bwidth", b"softhyphen zerowidth"),
            ("bell\x07", b"bell"),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(gen.to_cp437(text), want)


class Inputs(unittest.TestCase):
    def overlay_error(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as f:
            f.write(text)
        try:
            gen.read_overlay(f.name)
        except gen.InputError as error:
            return str(error)
        finally:
            os.unlink(f.name)
        return None

    def test_overlay_lines_that_the_reader_would_take_wrongly_are_refused(self):
        cases = [
            (" DEVICE=0001h W: x\n", 1),                          # no vendor
            ("VENDOR=1000h\n DEVICE=0003h\nVENDOR=1001h\n", 2),    # by revision, no REV line
            ("VENDOR=1000h\n DEVICE=0003h\n", 2),                  # likewise, at the end
            ("VENDOR=1000h\n DEVICE=0001h W: x\n  REV=00h W: y\n", 3),  # REV under a named device
            ("VENDOR=1000h\n  MAX=3Fh\n", 2),                      # MAX after a VENDOR line
            ("VENDOR=1000h\n DEVICE=0001h W: x\n  MAX=3Fh\n  MAX=3Fh\n", 4),
            ("VENDOR=1000h\n DEVICE=0003h\n  REV=10h-05h W: y\n", 3),  # inverted range
            ("VENDOR=10ech W: lower case\n", 1),
            ("VENDOR=1000h W: x\nVENDOR=1000h W: y\n", 2),
            ("VENDOR=1000h\n DEVICE=0001h W: x\n DEVICE=0001h W: y\n", 3),
            ("VENDOR=1000h\n DEVICE=0001h W: x\n  MAX=100h\n", 3),
            ("VENDOR=1000h\n; a list comment\n", 2),
        ]
        for text, line in cases:
            with self.subTest(text=text):
                error = self.overlay_error(text)
                self.assertIsNotNone(error)
                self.assertIn(f":{line}: ", error)

    def test_database_lines_of_no_known_form_are_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".ids", delete=False, encoding="utf-8") as f:
            f.write("#\n#\tVersion: 1\n\n1000  Vendor\n\t0001 one space\n")
        try:
            with self.assertRaisesRegex(gen.InputError, r":5: "):
                gen.read_database(f.name)
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()
