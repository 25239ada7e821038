#!/usr/bin/env python3
"""Compares the link checks of `ferrolist ALL CAPS` (the lines under each PCI
Express capability's line) with `lspci -vv` on the same machine: from
lspci's decode of every function's PCI Express capability (DevCap
MaxPayload, DevCtl MaxPayload and MaxReadReq, DevSta error bits, LnkCap
ASPM, LnkCtl ASPM, LnkSta training, autonomous bandwidth change and data
link layer state, SltCap slot number, SltSta presence and power fault,
LnkCtl2 target speed, LnkSta2 equalization) it builds the lines that
ferrolist must write, in their order, and compares them with the lines it
wrote. The judgements across a link ("   ! ") have no peer and are passed
over here.

  link_compare.py FERROLIST_OUTPUT LSPCI_VV_OUTPUT
  link_compare.py captures --source DIR --sim SIM
      every capture in the repository (data/machines, tests/) that lspci
      -F decodes a PCI Express capability of: ferrolist-sim ALL CAPS on it,
      with the vendor list beside it of the same name (caps.pci for
      caps.lspci) or data/Vendor.PCI, against lspci -F -vv on the same
      bytes (ferrolist-sim --lspci of the capture).

Exit status 0 when they agree; otherwise each difference on one line."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import peer_compare  # what the comparisons with lspci -vv share

# The PCI Express line and the link checks' lines after it.
LINE = r"(  \[([0-9A-F]{2})h\] 10h PCI Express .*|   (?!! ).*)$"

SPEEDS = {"2.5": 1, "5": 2, "8": 3, "16": 4, "32": 5, "64": 6}
ASPM_SUPPORT = {"not supported": "none", "L0s": "L0s", "L1": "L1", "L0s L1": "L0s L1"}
ASPM_ENABLED = {"Disabled": "none", "L0s Enabled": "L0s", "L1 Enabled": "L1", "L0s L1 Enabled": "L0s L1"}
ERRORS = (("CorrErr", "correctable"), ("NonFatalErr", "non-fatal"), ("FatalErr", "fatal"), ("UnsupReq", "unsupported request"))
# Older pciutils name two of the status bits otherwise.
ERROR_ALIASES = {"UncorrErr": "NonFatalErr", "UnsuppReq": "UnsupReq"}
DOWNSTREAM = ("Root Port", "Downstream Port")
UPSTREAM_FACING = ("Endpoint", "Legacy Endpoint", "Upstream Port", "PCI-Express to PCI/PCI-X Bridge")
NO_LINK = ("Root Complex Integrated Endpoint", "Root Complex Event Collector")


def size(text):
    """lspci's byte count as ferrolist writes it: 128 << code, the reserved
    codes 6 and 7 (which lspci shows as 8192 and 16384) as their numbers."""
    code = (int(text) // 128).bit_length() - 1
    return text if code <= 5 else f"code {code}"


def flag(line, name):
    found = re.search(r"(?:^|\s)" + re.escape(name) + r"([+-])", line)
    return None if found is None else found.group(1) == "+"


def parse_lspci(text):
    """{(bus, device, function): [PCI Express capability, ...]}, each the
    dict of what lspci decoded of it."""
    functions = {}
    for key, caps in peer_compare.lspci_capabilities(text).items():
        express = functions[key] = []
        for header, lines in caps:
            found = re.match(r"\[([0-9a-f]{2,3})\] Express \(v(\d+)\) (.*?)( \(Slot[+-]\))?(?:, (?:MSI|IntMsgNum) .*)?$",
                             header)
            if found and int(found.group(1), 16) < 0x100:
                cap = {"offset": int(found.group(1), 16), "version": int(found.group(2)), "type": found.group(3),
                       "slot": found.group(4) == " (Slot+)", "lines": lines}
                decode(cap)
                express.append(cap)
    return functions


def decode(cap):
    """The fields of the capability's lines, register by register."""
    register = None
    for line in cap["lines"]:
        named = re.match(r"(\w+):\s*(.*)$", line)
        if named and named.group(1) in ("DevCap", "DevCtl", "DevSta", "LnkCap", "LnkCtl", "LnkSta", "SltCap", "SltCtl",
                                        "SltSta", "LnkCap2", "LnkCtl2", "LnkSta2", "RootCap", "RootCtl", "RootSta",
                                        "DevCap2", "DevCtl2"):
            register, line = named.group(1), named.group(2)
        for old, new in ERROR_ALIASES.items():
            line = line.replace(old, new)
        m = re.search(r"MaxPayload (\d+) bytes(?:, MaxReadReq (\d+) bytes)?", line)
        if register == "DevCap" and m:
            cap["payloadCapable"] = size(m.group(1))
        elif register == "DevCtl" and m and m.group(2):
            cap["payload"], cap["readRequest"] = size(m.group(1)), size(m.group(2))
        elif register == "DevSta":
            cap["errors"] = [name for bit, name in ERRORS if flag(line, bit)]
        elif register == "LnkCap":
            m = re.search(r"Speed (\S+?)(?:GT/s)?, Width x\d+, ASPM (not supported|L0s L1|L0s|L1|unknown)", line)
            if m:
                cap["capableSpeed"] = SPEEDS.get(m.group(1), 0)
                cap["aspmSupported"] = ASPM_SUPPORT.get(m.group(2), m.group(2))
            if flag(line, "LLActRep") is not None:
                cap["activeReported"] = flag(line, "LLActRep")
        elif register == "LnkCtl":
            m = re.match(r"ASPM (Disabled|L0s L1 Enabled|L0s Enabled|L1 Enabled);", line)
            if m:
                cap["aspmEnabled"] = ASPM_ENABLED[m.group(1)]
        elif register == "LnkSta":
            m = re.match(r"Speed (\S+?)(?:GT/s)?(?: \([^)]*\))?, Width", line)
            if m:
                cap["speed"] = SPEEDS.get(m.group(1), 0)
            for name, key in (("Train", "training"), ("DLActive", "linkActive"), ("ABWMgmt", "autonomous")):
                if flag(line, name) is not None:
                    cap[key] = flag(line, name)
        elif register == "SltCap":
            m = re.search(r"Slot #(\d+),", line)
            if m:
                cap["slotNumber"] = m.group(1)
        elif register == "SltSta" and line.startswith("Status:"):
            cap["cardPresent"], cap["powerFault"] = flag(line, "PresDet"), flag(line, "PowerFlt")
        elif register == "LnkCap2":
            m = re.match(r"Supported Link Speeds: (?:[\d.]+-)?([\d.]+)GT/s", line)
            if m:
                cap["speedsVector"] = SPEEDS.get(m.group(1), 0)
        elif register == "LnkCtl2":
            m = re.match(r"Target Link Speed: (\S+?)(?:GT/s)?,", line)
            if m:
                cap["target"] = m.group(1)
        elif register == "LnkSta2" and flag(line, "EqualizationComplete") is not None:
            cap["equalized"] = flag(line, "EqualizationComplete")
    # Where link capabilities 2 lists the speeds, its highest is what the
    # function can do.
    if cap.get("speedsVector"):
        cap["capableSpeed"] = cap["speedsVector"]


def expected_lines(cap, function):
    """The link checks' lines that ferrolist must write for the capability
    lspci decoded, of a function of that number."""
    if "payload" not in cap or "payloadCapable" not in cap:
        return ["   payload (beyond read limit)"]
    lines = [f"   payload {cap['payload']} of {cap['payloadCapable']} bytes, read request {cap['readRequest']} bytes"]
    if cap.get("errors"):
        lines.append("   errors detected: " + ", ".join(cap["errors"]))
    if cap["type"] in NO_LINK or "aspmEnabled" not in cap or "training" not in cap:
        return lines
    lines.append(f"   ASPM enabled {cap['aspmEnabled']}, supported {cap['aspmSupported']}")
    downstream = cap["type"] in DOWNSTREAM
    if downstream and cap["slot"]:
        if "slotNumber" not in cap or cap.get("cardPresent") is None:
            lines.append("   slot (beyond read limit)")
        else:
            lines.append(f"   slot {cap['slotNumber']}: " + ("card present" if cap["cardPresent"] else "empty")
                         + (", power fault" if cap["powerFault"] else ""))
    if cap["version"] >= 2:
        if "equalized" not in cap:
            lines.append("   target (beyond read limit)")
        else:
            target = SPEEDS.get(cap["target"]) if "target" in cap else False
            if target is False or (cap["type"] in UPSTREAM_FACING and function != 0):
                pass  # no target of its own (function 1-7 of a card), or one lspci does not show
            elif target is None:
                lines.append("   target code ?")  # the number itself is checked below
            elif cap.get("capableSpeed") and target < cap["capableSpeed"]:
                lines.append(f"   target {cap['target']} GT/s")
            if cap.get("speed", 0) >= 3 and not cap["equalized"]:
                lines.append("   equalization incomplete")
    if cap.get("autonomous"):
        lines.append("   link changed by itself")
    if cap.get("training"):
        lines.append("   link training")
    if (downstream and cap["slot"] and cap.get("cardPresent") and cap.get("activeReported")
            and not cap.get("linkActive")):
        lines.append("   link down, card present")
    return lines


def parse_ferrolist(data):
    """{(bus, device, function): [[PCI Express line's offset, its lines], ...]}."""
    functions = {}
    for key, matches in peer_compare.listed_lines(data, LINE).items():
        caps = functions[key] = []
        for found in matches:
            if found.group(2) is not None:
                caps.append([int(found.group(2), 16), []])
            elif caps:
                caps[-1][1].append(found.group(1))
    return functions


def compare(ferrolist_out, lspci_text):
    """The differences, each one line; empty when they agree."""
    ours = parse_ferrolist(ferrolist_out)
    theirs = parse_lspci(lspci_text)
    failures = []
    for key in sorted(set(ours) | set(theirs)):
        where = "%02x:%02x.%x" % key
        mine, peer = ours.get(key, []), theirs.get(key, [])
        if [offset for offset, _ in mine] != [cap["offset"] for cap in peer]:
            failures.append(f"{where}: PCI Express capabilities at ferrolist {[o for o, _ in mine]}, "
                            f"lspci {[c['offset'] for c in peer]}")
            continue
        # Only the first PCI Express capability of a function has the lines.
        for (offset, lines), cap in list(zip(mine, peer))[:1]:
            want = expected_lines(cap, key[2])
            got = [re.sub(r"^   target code \d+$", "   target code ?", line) for line in lines]
            if "target" not in cap and "equalized" in cap:
                # lspci leaves out an endpoint's link control 2 unless it is
                # device 0, function 0: no peer for its target speed.
                got = [line for line in got if not line.startswith("   target ")]
            if got != want:
                failures.append(f"{where} [{offset:02x}]: ferrolist {lines}, lspci says {want}")
    return failures


def summary(ferrolist_out):
    """How many functions, and how many PCI Express capabilities of them,
    were compared."""
    ours = parse_ferrolist(ferrolist_out)
    return sum(1 for caps in ours.values() if caps), sum(len(caps) for caps in ours.values())


LSPCI = "/usr/bin/lspci"
CAPTURE_GLOBS = ("data/machines/*.lspci", "tests/**/*.lspci")


def check_captures(source, sim):
    """The lines of the comparison over every capture with a PCI Express
    capability, and the exit status."""
    if not os.path.exists(LSPCI):
        print(f"{LSPCI} is not installed (Debian package pciutils)")
        return 1
    failures = []
    compared = 0
    for pattern in CAPTURE_GLOBS:
        for capture in sorted(glob.glob(os.path.join(source, pattern), recursive=True)):
            # lspci reads the rows a capture leaves out as FFh, the simulated
            # PC as 00h: lspci decodes the simulator's own text of it, the
            # bytes ferrolist reads.
            with tempfile.NamedTemporaryFile("w+b", suffix=".lspci") as same:
                text = subprocess.run([sim, "--machine", capture, "--lspci"], capture_output=True, timeout=120)
                if text.returncode != 0:
                    continue  # not a machine file (a fuzz input)
                same.write(text.stdout)
                same.flush()
                lspci = subprocess.run([LSPCI, "-F", same.name, "-vv"], capture_output=True, text=True,
                                       encoding="latin-1", timeout=120)
            if lspci.returncode != 0 or "Express (v" not in lspci.stdout:
                continue
            beside = os.path.splitext(capture)[0] + ".pci"
            vendor_list = beside if os.path.exists(beside) else os.path.join(source, "data", "Vendor.PCI")
            with tempfile.TemporaryDirectory() as work:
                shutil.copyfile(vendor_list, os.path.join(work, "Vendor.PCI"))
                run = subprocess.run([sim, "--machine", capture, "--", "ALL", "CAPS"], cwd=work,
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                     start_new_session=True)
            name = os.path.relpath(capture, source)
            if run.returncode != 0:
                failures.append(f"{name}: ferrolist-sim ALL CAPS ended with {run.returncode}: {run.stderr[:300]!r}")
                continue
            found = compare(run.stdout, lspci.stdout)
            failures += [f"{name}: {failure}" for failure in found]
            functions, caps = summary(run.stdout)
            if caps == 0:
                failures.append(f"{name}: ferrolist shows no PCI Express capability")
            compared += 1
            print(f"{name}: {functions} functions, {caps} PCI Express capabilities"
                  + (f", {len(found)} differences" if found else ", agree"))
    if compared == 0:
        failures.append("no capture with a PCI Express capability was found")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "captures":
        args = dict(zip(sys.argv[2::2], sys.argv[3::2]))
        return check_captures(os.path.abspath(args["--source"]), os.path.abspath(args["--sim"]))
    return peer_compare.main(compare, parse_ferrolist, "PCI Express capabilities' link checks")


if __name__ == "__main__":
    sys.exit(main())
