"""Tests of index_vendor_list.py: which lists it refuses, and what its index
says about the lists it takes. Run from this folder:
python3 -m unittest test_index_vendor_list"""
import struct
import unittest

import index_vendor_list as ix

HEAD = [b";PCI (c) Vandriquelmost - test", b"LREV=04", b"CSUM=0000h", b";"]


def listing(body, head=HEAD):
    return b"\r\n".join(head + body + [b"END"]) + b"\r\n"


def records(data, index):
    count = struct.unpack_from("<H", index, len(index) - ix.TRAILER.size + 12)[0]
    return [ix.RECORD.unpack_from(index, i * ix.RECORD.size) for i in range(count)]


class Refused(unittest.TestCase):
    """A list with a fault, or in another form than the generator's, gets no
    index; the fault's line is named."""

    CASES = [
        ("a malformed vendor number", [b"VENDOR=10ech W: x", b";"], 5),
        ("a hexadecimal number without h", [b"VENDOR=1000h W: x", b" DEVICE=0001 W: y", b"  MAX=3F", b";"], 7),
        ("a REV bound above FFh", [b"VENDOR=1000h W: x", b" DEVICE=0003h", b"  REV=00h-100h W: y", b";"], 7),
        ("a dash in the name of a single revision", [b"VENDOR=1000h W: x", b" DEVICE=0003h", b"  REV=05h W: PCI-to-ISA",
                                                      b";"], 7),
        ("a group closed by the next VENDOR line", [b"VENDOR=1000h W: x", b"VENDOR=1001h W: y", b";"], 6),
        ("a DEVICE line before END", [b"VENDOR=1000h W: x", b" DEVICE=0001h W: y"], 7),
        ("a stray DEVICE line between groups", [b"VENDOR=1000h W: x", b";", b" DEVICE=0001h W: y"], 7),
        ("vendors out of order", [b"VENDOR=1001h W: x", b";", b"VENDOR=1000h W: y", b";"], 7),
        ("a vendor given twice", [b"VENDOR=1000h W: x", b";", b"VENDOR=1000h W: y", b";"], 7),
        ("a line longer than 255 bytes", [b"VENDOR=1000h W: " + b"x" * 300, b";"], 5),
        ("a REV line after a named device's MAX", [b"VENDOR=1000h W: x", b" DEVICE=0001h W: y", b"  MAX=3Fh",
                                                    b"  REV=00h-0Fh W: z", b";"], 8),
    ]

    def test_faults(self):
        for what, body, line in self.CASES:
            with self.subTest(what):
                with self.assertRaises(ix.ListFault) as caught:
                    ix.make_index(listing(body))
                self.assertIn(f"line {line}:", str(caught.exception))

    def test_line_ends_and_form(self):
        good = listing([b"VENDOR=1000h W: x", b";"])
        for what, data in [("a bare LF", good.replace(b"CSUM=0000h\r\n", b"CSUM=0000h\n")),
                           ("no line end at the end", good[:-2]),
                           ("lines after END", good + b"VENDOR=1001h W: y\r\n"),
                           ("no signature", good[1:]),
                           ("a header that never completes", listing([], [HEAD[0], b"LREV=FFh", b"CSUM=0000h"]))]:
            with self.subTest(what):
                self.assertRaises(ix.ListFault, ix.make_index, data)


class Taken(unittest.TestCase):
    def test_spans_cover_every_group_and_check_their_bytes(self):
        body = []
        for vendor in range(0x1000, 0x1040):
            body.append(b"VENDOR=%04Xh W: Maker" % vendor)
            body += [b" DEVICE=%04Xh W: Device" % d for d in range(vendor % 5)]
            body.append(b";")
        data = listing(body)
        index = ix.make_index(data)
        spans = records(data, index)
        vendors = set()
        for offset, length, low, high, _, _, checksum, _, _, check in spans:
            length &= ~ix.STARTS_GROUP
            self.assertLessEqual(length, ix.SPAN_LIMIT)
            self.assertTrue(data[offset:].startswith(b"VENDOR="))
            self.assertEqual(checksum, ix.checksum(data[offset:offset + length]))
            vendors |= set(range(low, high + 1))
        self.assertEqual(vendors, set(range(0x1000, 0x1040)))
        self.assertGreater(len(spans), 1)
        # The spans follow one another from the first group to END.
        self.assertEqual(spans[0][0], data.index(b"VENDOR="))
        ends = [s[0] + (s[1] & ~ix.STARTS_GROUP) for s in spans]
        self.assertEqual(ends[-1], data.index(b"END\r\n"))
        self.assertEqual([s[0] for s in spans[1:]], ends[:-1])

    def test_a_large_group_is_split_with_its_device_ranges_and_limits(self):
        body = [b"VENDOR=8086h W: Intel"]
        for device in range(0x100, 0x180):
            body.append(b" DEVICE=%04Xh W: A device with a name of some length" % device)
            if device == 0x120:
                body.append(b"  MAX=3Fh")
        body.append(b";")
        data = listing(body)
        spans = records(data, ix.make_index(data))
        self.assertGreater(len(spans), 3)
        first, rest = spans[0], spans[1:]
        self.assertTrue(first[1] & ix.STARTS_GROUP)
        devices = set()
        for offset, length, low, high, device_low, device_high, _, limit, _, _ in rest:
            self.assertFalse(length & ix.STARTS_GROUP)
            self.assertEqual((low, high), (0x8086, 0x8086))
            self.assertTrue(data[offset:].startswith(b" DEVICE=%04Xh" % device_low))
            self.assertEqual(limit, 0x3F if device_low > 0x120 else 0xFF)
            devices |= set(range(device_low, device_high + 1))
        self.assertEqual(devices | set(range(first[4], first[5] + 1)), set(range(0x100, 0x180)))

    def test_trailer(self):
        data = listing([b"VENDOR=1000h W: x", b";"])
        index = ix.make_index(data)
        length, index_length, body, spans, header, check, signature = ix.TRAILER.unpack(index[-ix.TRAILER.size:])
        self.assertEqual((length, index_length, spans, signature), (len(data), len(index), 1, ix.INDEX_SIGNATURE))
        self.assertEqual(body, data.index(b"CSUM=0000h\r\n") + 12)  # the line after the header
        self.assertEqual(header, ix.checksum(data[:body]))
        self.assertEqual(check, ix.checksum(index[-ix.TRAILER.size:][:16]))


if __name__ == "__main__":
    unittest.main()
