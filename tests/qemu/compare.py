"""The comparisons: ferrolist's output in the guest against the registers the
guest kernel shows in sysfs, and the replay of a capture through
ferrolist-sim against the output of the real run."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import caps_compare
import link_compare
import ext_compare

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bios"))
import bios_check  # noqa: E402  the routing table against biosdecode
from expected_report import CRLF, PROMPT, PROMPT_ERASE, Function, dump_file, listing, parse_dump_file

# The guest's runs of ferrolist: name, command words.
RUNS = [("debug", ["DEBUG"]), ("default", []), ("detail", ["DETAIL"]), ("dump", ["NOSCREEN", "DUMP=GUEST.DMP"]),
        ("all", ["ALL"]), ("alldump", ["NOSCREEN", "ALL", "DUMP=ALL.DMP"])]
REPLAYED = ["default", "detail", "dump", "all", "alldump"]
# The run with the capability decode, which lspci -vv checks.
CAPS_RUN = ("allcaps", ["ALL", "CAPS"])
# The run with the extended space, which lspci -vv checks too.
EXT_RUN = ("allext", ["ALL", "EXT"])
# What ferrolist says on a machine whose kernel has no window.
NO_WINDOW = b"No extended space: "
LSPCI_VV = "lspci-vv.txt"
DUMP_NAME = "GUEST.DMP"
ALL_DUMP_NAME = "ALL.DMP"
# The runs that write a dump file, with its name.
DUMP_NAMES = {"dump": DUMP_NAME, "alldump": ALL_DUMP_NAME}
BANNER = b"Ferrolist Version 3.00.03\xe1"
SEARCH_LINE = b"Searching PCI-Devices (CFG_Type 1)"
MECHANISM_1 = b"It is realy CFG methode 1"
LAST_BUS = 14
LAST_DEVICE = 31
# DEBUG's first line on the kernel path: the emulated address register holds
# 0 before the first access.
KERNEL_DEBUG_PORT = b"Port[0CFB]=00"
# What a user other than root is told once, on standard error.
USER_NOTE = (b"ferrolist: configuration space beyond 3Fh was not readable for this user: those bytes read 00h "
             b"(run as root to read all of it)\n")
USER_BYTES = 64


def address(key):
    return "%02x:%02x.%x" % key


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_sysfs(directory):
    """The first 256 configuration bytes of every function the kernel sees."""
    seen = {}
    for name in os.listdir(directory):
        match = re.fullmatch(r"0000:([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])\.config", name)
        if match:
            key = tuple(int(part, 16) for part in match.groups())
            seen[key] = read(os.path.join(directory, name))[:256].ljust(256, b"\0")
    return seen


def kernel_irq(results, key):
    """The IRQ the guest kernel gave a function, or None when unknown."""
    try:
        return int(read(os.path.join(results, "sysfs", "0000:%s.irq" % address(key))))
    except (OSError, ValueError):
        return None


def read_capture(path):
    """The functions of an lspci -xxx text, as 256-byte images."""
    functions = {}
    image = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            header = re.match(r"(?:0000:)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])\b", line)
            if header:
                image = functions.setdefault(tuple(int(part, 16) for part in header.groups()), bytearray(256))
                continue
            row = re.match(r"([0-9a-f]{2}): ((?:[0-9a-f]{2} ){15}[0-9a-f]{2})\s*$", line)
            if row and image is not None and int(row.group(1), 16) % 16 == 0:
                offset = int(row.group(1), 16)
                image[offset:offset + 16] = bytes.fromhex(row.group(2))
    return {key: bytes(image) for key, image in functions.items()}


def walk(seen):
    """The functions of buses 0 to 14 in the order the bus walk takes them,
    and the others the kernel sees, each with the reason the walk leaves it."""
    walked = []
    for bus in range(LAST_BUS + 1):
        for device in range(0 if bus == 0 else 1, LAST_DEVICE + 1):
            if (bus, device, 0) not in seen:
                continue
            walked.append((bus, device, 0))
            if seen[(bus, device, 0)][0x0E] & 0x80:
                for function in range(1, 8):
                    if (bus, device, function) not in seen:
                        break
                    walked.append((bus, device, function))
    left = {}
    for key in sorted(set(seen) - set(walked)):
        bus, device, function = key
        if bus > LAST_BUS:
            left[key] = "bus above 14"
        elif device == 0 and bus > 0:
            left[key] = "device 0 of a bus other than 0"
        elif not seen.get((bus, device, 0), b"\0" * 15)[0x0E] & 0x80:
            left[key] = "function 0 is not multi-function"
        else:
            gap = next(f for f in range(1, function) if (bus, device, f) not in seen)
            left[key] = f"function {gap} is absent, and the walk stops at a device's first absent function"
    return walked, left


def captured_image(seen_image, dumped):
    """The image the capture must leave for a function: the kernel's bytes
    up to the read limit, 0 above it, except bytes 8 to 15 that enumeration
    stores. A function without a device name has read limit 0 (one dword);
    a named one's limit comes from the vendor list, so the captured length is
    taken from the dump, as far as it agrees with the kernel."""
    dwords = 1
    if dumped.device_name:
        while dwords < 64 and dumped.image[4 * dwords:4 * dwords + 4] == seen_image[4 * dwords:4 * dwords + 4]:
            dwords += 1
    image = bytearray(256)
    image[:4 * dwords] = seen_image[:4 * dwords]
    image[8:16] = seen_image[8:16]
    return bytes(image), dwords


def image_failures(key, function, image, seen_image):
    """The failure of a dumped function whose bytes are not the image the
    capture must leave (captured_image), or none."""
    if function.image == image:
        return []
    offsets = [f"{i:02X}h (dump {function.image[i]:02X}, kernel {seen_image[i]:02X})"
               for i in range(256) if function.image[i] != image[i] and function.image[i] != seen_image[i]]
    if not offsets:  # a gap of zeros inside the captured bytes
        offsets = [f"{i:02X}h (dump {function.image[i]:02X}, kernel {seen_image[i]:02X})"
                   for i in range(256) if function.image[i] != seen_image[i]]
    return [f"{address(key)}: the dump differs from the guest kernel's registers at "
            f"{', '.join(offsets[:8])}{' ...' if len(offsets) > 8 else ''} (the captured bytes "
            "must be the kernel's, those above the read limit 0)"]


def render(line):
    """A line as the screen shows it after its backspaces."""
    cells = []
    column = 0
    for byte in line:
        if byte == 8:
            column = max(0, column - 1)
            continue
        if column == len(cells):
            cells.append(byte)
        else:
            cells[column] = byte
        column += 1
    return bytes(cells).rstrip(b" ")


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return i
    return min(len(got), len(want))


def describe_difference(what, got, want):
    """Names the first differing line of two CR LF texts."""
    got_lines, want_lines = got.split(CRLF), want.split(CRLF)
    at = first_difference(got_lines, want_lines)
    shown_got = got_lines[at] if at < len(got_lines) else b"(end)"
    shown_want = want_lines[at] if at < len(want_lines) else b"(end)"
    return f"{what}, line {at + 1}:\n      got  {shown_got!r}\n      want {shown_want!r}"


def tokens(data):
    """A listing as ("prompt", b"") for each pager prompt with its erasure and
    ("line", text) for each line; a last line without its end is "partial"."""
    pause = PROMPT + PROMPT_ERASE
    found = []
    at = 0
    while at < len(data):
        if data.startswith(pause, at):
            found.append(("prompt", b""))
            at += len(pause)
            continue
        end = data.find(CRLF, at)
        if end < 0:
            found.append(("partial", data[at:]))
            break
        found.append(("line", data[at:end]))
        at = end + len(CRLF)
    return found


def check_detail(body, want, functions, failures):
    """The DETAIL listing: the counted lines and pager prompts of the plain
    listing, in the same places, and after each function's second line its
    decode, lines indented by two spaces that begin with the class code."""
    want_tokens = tokens(want)
    matched = 0
    decodes = 0
    decode_due = False
    for position, token in enumerate(tokens(body)):
        if matched < len(want_tokens) and token == want_tokens[matched]:
            matched += 1
            if token[0] == "line":
                decode_due = token[1].startswith(b"     Device=")
            continue
        kind, text = token
        if kind == "line" and text[:2] == b"  " and text[2:3] not in (b"", b" "):
            if decode_due:
                if not text.startswith(b"  Class Code="):
                    failures.append(f"ferrolist DETAIL: a decode begins with {text!r}, not with the class code")
                    return
                decodes += 1
                decode_due = False
            continue
        failures.append(f"ferrolist DETAIL: listing token {position + 1} is {token!r}, where the plain listing "
                        f"has {want_tokens[matched] if matched < len(want_tokens) else '(end)'!r}")
        return
    if matched < len(want_tokens):
        failures.append(f"ferrolist DETAIL: the listing ends before {want_tokens[matched]!r}")
    elif decodes != len(functions):
        failures.append(f"ferrolist DETAIL: {decodes} decodes for {len(functions)} functions")


def check_output_lines(name, out, notice, failures):
    """The banner, the empty line and the search line of a screen run;
    returns what follows them, or None when they are wrong."""
    lines = out.split(CRLF)
    if len(lines) < 5 or lines[0] != BANNER or lines[1] != notice or lines[2] != b"":
        failures.append(describe_difference(f"ferrolist {name}: the banner", out,
                                            BANNER + CRLF + notice + CRLF + CRLF + SEARCH_LINE + CRLF))
        return None
    if render(lines[3]) != SEARCH_LINE:
        failures.append(f"ferrolist {name}: the search line shows {render(lines[3])!r}, want {SEARCH_LINE!r}")
        return None
    return out[len(CRLF.join(lines[:4]) + CRLF):]


def check_guest(results, expected_dir):
    """Every comparison of one guest's results; returns the failures."""
    failures = check_statuses(results)
    if failures:
        return failures
    return (check_specified_walk(results, expected_dir) + check_full_walk(results) + check_caps(results) +
            check_ext(results))


def check_ext(results):
    """ALL EXT against lspci -vv of the same machine: every function's
    extended capabilities, offsets, IDs and versions in order, AER's status
    bits and serial numbers; where no function's configuration file holds
    more than 256 bytes (no window), the one line that says so and none."""
    name, words = EXT_RUN
    command = " ".join(["ferrolist"] + words)
    status = read(os.path.join(results, f"{name}.status")).strip()
    err = read(os.path.join(results, f"{name}.err"))
    if status != b"0" or err:
        return [f"{command} ended with status {status.decode()}: {err[:300]!r}"]
    sysfs = os.path.join(results, "sysfs")
    window = any(os.path.getsize(os.path.join(sysfs, f)) > 256 for f in os.listdir(sysfs) if f.endswith(".config"))
    out = read(os.path.join(results, f"{name}.out"))
    functions, extended = ext_compare.summary(out)
    if not window:
        if NO_WINDOW not in out or extended != 0:
            return [f"{command} without a window: want the line {NO_WINDOW.decode()!r} and no extended line, "
                    f"got {extended} extended lines"]
        return []
    with open(os.path.join(results, LSPCI_VV), encoding="latin-1") as f:
        lspci_text = f.read()
    failures = [f"{command} and lspci -vv: {failure}" for failure in ext_compare.compare(out, lspci_text)]
    if not failures and extended == 0:
        failures.append(f"{command} shows no extended capability at all")
    ports = os.path.join(results, "ports")
    if os.path.exists(os.path.join(ports, f"{name}.status")) and \
            read(os.path.join(ports, f"{name}.status")).strip() == b"0":
        if read(os.path.join(ports, f"{name}.out")) != out:
            failures.append(describe_difference(f"ferrolist --ports {' '.join(words)} differs from the kernel path",
                                                read(os.path.join(ports, f"{name}.out")), out))
    return failures


def check_caps(results):
    """ALL CAPS against lspci -vv of the same machine: every function's
    capabilities, offsets and IDs in order, link speed and width, MSI and
    MSI-X, power state, and the link checks' facts of each PCI Express
    capability."""
    name, words = CAPS_RUN
    command = " ".join(["ferrolist"] + words)
    status = read(os.path.join(results, f"{name}.status")).strip()
    err = read(os.path.join(results, f"{name}.err"))
    if status != b"0" or err:
        return [f"{command} ended with status {status.decode()}: {err[:300]!r}"]
    with open(os.path.join(results, LSPCI_VV), encoding="latin-1") as f:
        lspci_text = f.read()
    out = read(os.path.join(results, f"{name}.out"))
    failures = [f"{command} and lspci -vv: {failure}" for failure in caps_compare.compare(out, lspci_text)]
    if not failures and caps_compare.summary(out)[1] == 0:
        failures.append(f"{command} shows no capability at all")
    # The link checks under each PCI Express line, from the same decode.
    failures += [f"{command} and lspci -vv, link checks: {failure}"
                 for failure in link_compare.compare(out, lspci_text)]
    # Through the raw ports (unless refused, as under lockdown) the same bytes.
    ports = os.path.join(results, "ports")
    if os.path.exists(os.path.join(ports, f"{name}.status")) and \
            read(os.path.join(ports, f"{name}.status")).strip() == b"0":
        if read(os.path.join(ports, f"{name}.out")) != out:
            failures.append(describe_difference(f"ferrolist --ports {' '.join(words)} differs from the kernel path",
                                                read(os.path.join(ports, f"{name}.out")), out))
    return failures


def check_statuses(results):
    """Every run ended with status 0 and wrote nothing to standard error."""
    failures = []
    for name, words in RUNS:
        command = " ".join(["ferrolist"] + words)
        status = read(os.path.join(results, f"{name}.status")).strip()
        err = read(os.path.join(results, f"{name}.err"))
        if status != b"0":
            failures.append(f"{command} ended with status {status.decode()}"
                            f"{' (timeout in the guest)' if status in (b'124', b'143') else ''}: {err[:300]!r}")
        elif err:
            failures.append(f"{command} wrote to standard error: {err[:300]!r}")
    return failures


def check_full_walk(results):
    """The runs with ALL: their dump holds exactly the functions that the
    guest kernel shows on buses 0-255, in bus, device and function order, with
    the kernel's IDs, revision and every captured byte; their listing and
    standard output are those of these functions."""
    failures = []
    outputs = {name: read(os.path.join(results, f"{name}.out")) for name in ("default", "all", "alldump")}
    seen = read_sysfs(os.path.join(results, "sysfs"))
    try:
        dumped = parse_dump_file(read(os.path.join(results, ALL_DUMP_NAME)))
    except OSError:
        return [f"ferrolist NOSCREEN ALL DUMP={ALL_DUMP_NAME} wrote no dump file"]
    except ValueError as error:
        return [f"the dump file of ALL is malformed: {error}"]
    everything = sorted(seen)
    dumped_keys = [(f.bus, f.device, f.function) for f in dumped]
    if dumped_keys != everything:
        missing = [address(key) for key in everything if key not in dumped_keys]
        extra = [address(key) for key in dumped_keys if key not in everything]
        return [f"ferrolist ALL: the dump holds {', '.join(map(address, dumped_keys))}; the guest kernel shows "
                f"{', '.join(map(address, everything))} (missing: {', '.join(missing) or 'none'}; "
                f"not seen by the kernel: {', '.join(extra) or 'none'})"]
    walked, _ = walk(seen)
    expected = []
    for key, function in zip(everything, dumped):
        image, _ = captured_image(seen[key], function)
        failures += image_failures(key, function, image, seen[key])
        if key not in walked:
            print(f"  ALL lists {address(key)} {function.vendor_id:04X}:{function.device_id:04X} "
                  f"rev {function.image[8]:02X}h as the kernel does")
        expected.append(Function(*key, image, function.vendor_name, function.device_name))
    print(f"  ALL: {len(everything)} functions, the default walk {len(walked)}")

    notice = outputs["default"].split(CRLF)[1] if outputs["default"].count(CRLF) > 1 else b""
    wanted_dump = dump_file(expected)
    got_dump = read(os.path.join(results, ALL_DUMP_NAME))
    if got_dump != wanted_dump and not failures:
        failures.append(describe_difference("the dump file of ALL", got_dump, wanted_dump))
    body = check_output_lines("ALL", outputs["all"], notice, failures)
    wanted = listing(expected) + CRLF
    if body is not None and body != wanted:
        failures.append(describe_difference("ferrolist ALL: the listing", body, wanted))
    if outputs["alldump"] != BANNER + CRLF + notice + CRLF:
        failures.append(describe_difference("ferrolist NOSCREEN ALL DUMP=: standard output", outputs["alldump"],
                                            BANNER + CRLF + notice + CRLF))
    return failures


def check_specified_walk(results, expected_dir):
    """The runs without ALL: they must show exactly what the specified walk
    of buses 0-14 reaches (walk), with the kernel's registers."""
    failures = []
    outputs = {name: read(os.path.join(results, f"{name}.out")) for name, _ in RUNS}
    debug_lines = outputs["debug"].split(CRLF)
    if MECHANISM_1 not in debug_lines:
        failures.append(f"ferrolist DEBUG does not report mechanism 1 ({MECHANISM_1!r} missing)")

    seen = read_sysfs(os.path.join(results, "sysfs"))
    walked, left = walk(seen)
    for key, reason in left.items():
        print(f"  {address(key)} seen by the kernel, not walked: {reason}")
    try:
        dumped = parse_dump_file(read(os.path.join(results, DUMP_NAME)))
    except OSError:
        return failures + [f"ferrolist NOSCREEN DUMP={DUMP_NAME} wrote no dump file"]
    except ValueError as error:
        return failures + [f"the dump file is malformed: {error}"]
    dumped_keys = [(f.bus, f.device, f.function) for f in dumped]
    if dumped_keys != walked:
        missing = [address(key) for key in walked if key not in dumped_keys]
        extra = [address(key) for key in dumped_keys if key not in walked]
        failures.append(f"the dump holds {', '.join(map(address, dumped_keys))}; the guest kernel shows "
                        f"{', '.join(map(address, walked))} on the walked buses "
                        f"(missing: {', '.join(missing) or 'none'}; "
                        f"not seen by the kernel: {', '.join(extra) or 'none'})")
        return failures

    expected = []
    for key, function in zip(walked, dumped):
        image, dwords = captured_image(seen[key], function)
        failures += image_failures(key, function, image, seen[key])
        named = f"{function.vendor_name.decode('cp437')!r} / {function.device_name.decode('cp437')!r}"
        print(f"  {address(key)} {function.vendor_id:04X}:{function.device_id:04X} names {named}, dump agrees "
              f"with the kernel through offset {4 * dwords - 1:02X}h")
        routed = kernel_irq(results, key)
        if routed is not None and seen[key][0x3D] and routed != seen[key][0x3C]:
            print(f"    its Interrupt Line register holds {seen[key][0x3C]}, the kernel routes it to IRQ {routed}")
        expected.append(Function(*key, image, function.vendor_name, function.device_name))

    notice = outputs["default"].split(CRLF)[1] if outputs["default"].count(CRLF) > 1 else b""
    wanted = {
        "dump": dump_file(expected),
        "default": listing(expected) + CRLF,
        "dump run": BANNER + CRLF + notice + CRLF,
    }
    if expected_dir:
        os.makedirs(expected_dir, exist_ok=True)
        for name, data in wanted.items():
            with open(os.path.join(expected_dir, name.replace(" ", "-") + ".txt"), "wb") as f:
                f.write(data)
    got_dump = read(os.path.join(results, DUMP_NAME))
    if got_dump != wanted["dump"] and not failures:
        failures.append(describe_difference("the dump file", got_dump, wanted["dump"]))
    body = check_output_lines("default", outputs["default"], notice, failures)
    if body is not None and body != wanted["default"]:
        failures.append(describe_difference("ferrolist: the listing", body, wanted["default"]) +
                        f"\n      ({body.count(PROMPT)} pager prompts, want {wanted['default'].count(PROMPT)})")
    body = check_output_lines("DETAIL", outputs["detail"], notice, failures)
    if body is not None:
        check_detail(body, wanted["default"], expected, failures)
    if outputs["dump"] != wanted["dump run"]:
        failures.append(describe_difference("ferrolist NOSCREEN DUMP=: standard output", outputs["dump"],
                                            wanted["dump run"]))
    return failures


def sim_run(sim, vendor_list, machine, words, dump_name):
    """One run of ferrolist-sim on a machine file, in a fresh directory with
    the vendor list and without a controlling terminal (as in the guest, every
    wait for a key returns at once). Returns status, stdout, stderr, dump."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copyfile(vendor_list, os.path.join(work, "Vendor.PCI"))
        done = subprocess.run([sim, "--machine", os.path.abspath(machine), "--"] + words, cwd=work,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120, start_new_session=True)
        dump_path = os.path.join(work, dump_name)
        dump = read(dump_path) if os.path.exists(dump_path) else None
    return done.returncode, done.stdout, done.stderr, dump


def check_replay(sim, vendor_list, machine, results, label):
    """ferrolist-sim on a capture must give the real run's bytes."""
    failures = []
    for name, words in RUNS + [CAPS_RUN]:
        if name not in REPLAYED + [CAPS_RUN[0]]:
            continue
        command = " ".join(["ferrolist-sim --machine", os.path.basename(machine)] + words)
        status, out, err, dump = sim_run(sim, vendor_list, machine, words, DUMP_NAMES.get(name, DUMP_NAME))
        if status != 0 or err:
            failures.append(f"{label}: {command} ended with status {status}: {err[:300]!r}")
            continue
        real = read(os.path.join(results, f"{name}.out"))
        if out != real:
            failures.append(describe_difference(f"{label}: {command} differs from the real run", out, real))
        if name in DUMP_NAMES:
            real_path = os.path.join(results, DUMP_NAMES[name])
            real_dump = read(real_path) if os.path.exists(real_path) else None
            if dump != real_dump:
                failures.append(describe_difference(f"{label}: the dump of {command} differs from the real run",
                                                    dump or b"(no dump file)", real_dump or b"(no dump file)"))
    return failures


def check_paths(results, lockdown):
    """The raw ports (--ports) against the kernel path, the kernel path as a
    user other than root, and, booted under lockdown, the refusal of the raw
    ports. The kernel path's own runs are checked by check_guest."""
    failures = check_ports(results, lockdown) + check_user(results)
    if lockdown:
        try:
            state = read(os.path.join(results, "lockdown.txt")).strip()
        except OSError:
            state = b"(no lockdown.txt)"
        if b"[integrity]" not in state:
            failures.append(f"the guest was booted with lockdown=integrity, but the kernel reports {state!r}")
    return failures


def check_ports(results, lockdown):
    """Every run through the raw ports gives the kernel path's bytes (its
    standard output and dumps), except the address register's top byte that
    DEBUG reports first; under lockdown each --ports run is refused with one
    line and status 2."""
    failures = []
    debug = read(os.path.join(results, "debug.out")).split(CRLF, 1)[0]
    if debug != KERNEL_DEBUG_PORT:
        failures.append(f"ferrolist DEBUG on the kernel path begins {debug!r}, want {KERNEL_DEBUG_PORT!r}")
    ports = os.path.join(results, "ports")
    for name, words in RUNS:
        command = " ".join(["ferrolist --ports"] + words)
        status = read(os.path.join(ports, f"{name}.status")).strip()
        out = read(os.path.join(ports, f"{name}.out"))
        err = read(os.path.join(ports, f"{name}.err"))
        if lockdown:
            if status != b"2" or out or err.count(b"\n") != 1 or not err.startswith(b"ferrolist: "):
                failures.append(f"{command} under lockdown: status {status.decode()}, {len(out)} bytes of output, "
                                f"standard error {err[:300]!r}; want status 2, no output and one line")
            continue
        if status != b"0" or err:
            failures.append(f"{command} ended with status {status.decode()}: {err[:300]!r}")
            continue
        kernel = read(os.path.join(results, f"{name}.out"))
        if name == "debug":  # the top byte is whatever the kernel's last access left there
            out, kernel = out.split(CRLF, 1)[-1], kernel.split(CRLF, 1)[-1]
        if out != kernel:
            failures.append(describe_difference(f"{command} differs from the kernel path", out, kernel))
    if lockdown:
        return failures
    for dump_name in (DUMP_NAME, ALL_DUMP_NAME):
        raw_path, kernel_path = os.path.join(ports, dump_name), os.path.join(results, dump_name)
        raw = read(raw_path) if os.path.exists(raw_path) else b"(no dump file)"
        kernel = read(kernel_path) if os.path.exists(kernel_path) else b"(no dump file)"
        if raw != kernel:
            failures.append(describe_difference(f"the dump {dump_name} of --ports differs from the kernel path's",
                                                raw, kernel))
    return failures


def check_irq(sim, vendor_list, results, lockdown):
    """IRQ through /dev/mem: as root the report equals ferrolist-sim's on the
    guest's capture and the BIOS area the guest saved, and agrees with
    biosdecode on that area, each function's pin tied to the entry
    biosdecode shows for it; a refused /dev/mem (a user other than root, a
    kernel under lockdown) is one line at the end of a run that goes on."""
    failures = []
    command = "ferrolist NOSCREEN ALL DUMP= IRQ"
    status = read(os.path.join(results, "irq.status")).strip()
    err = read(os.path.join(results, "irq.err"))
    out = read(os.path.join(results, "irq.out"))
    if status != b"0" or err:
        return [f"{command} ended with status {status.decode()}: {err[:300]!r}"]
    user_out = read(os.path.join(results, "user", "irq.out"))
    user_status = read(os.path.join(results, "user", "irq.status")).strip()
    if user_status != b"0" or not user_out.endswith(b"\r\nBIOS area unreadable: /dev/mem: Permission denied\r\n"):
        failures.append(f"ferrolist NOSCREEN IRQ as a user: status {user_status.decode()}, its end "
                        f"{user_out[-80:]!r}; want status 0 and the refusal of /dev/mem as its last line")
    if lockdown:
        if not out.endswith(b"\r\nBIOS area unreadable: /dev/mem: Operation not permitted\r\n"):
            failures.append(f"{command} under lockdown does not end with the refusal of /dev/mem: {out[-120:]!r}")
        return failures
    area = os.path.join(results, "bios.bin")
    if not os.path.exists(area) or os.path.getsize(area) != 0x10000:
        return failures + [f"the guest saved no 64 KB BIOS area: {read(os.path.join(results, 'bios.err'))[:200]!r}"]
    with tempfile.TemporaryDirectory() as cwd:
        shutil.copyfile(vendor_list, os.path.join(cwd, "Vendor.PCI"))
        done = subprocess.run([sim, "--machine", os.path.join(results, "lspci.txt"), "--bios", area, "--keys", "",
                               "--", "NOSCREEN", "ALL", "DUMP=", "IRQ"], cwd=cwd, capture_output=True, timeout=120)
    if done.returncode != 0 or done.stdout != out:
        failures.append(describe_difference(f"ferrolist-sim --bios on the guest's area differs from {command}",
                                            done.stdout, out))
    image = os.path.join(results, "bios.mem")
    bios_check.low_memory_image(read(area), image)
    try:
        peer = bios_check.parse_biosdecode(bios_check.run_biosdecode(image))
    except (OSError, RuntimeError) as error:
        return failures + [f"biosdecode (Debian package dmidecode) could not be run: {error}"]
    text = out.decode("latin-1")
    _, ours = bios_check.parse_report(text)
    failures += bios_check.differences(ours, peer, f"{command} against biosdecode")
    if len(peer) == 1:
        tie_failures, ties = bios_check.check_ties(text, peer[0])
        failures += tie_failures
        if not failures:
            print(f"  IRQ from /dev/mem: the table as biosdecode decodes it ({len(peer[0]['entries'])} entries), "
                  f"{ties} functions tied to their entries; refused for a user in one line")
    return failures


def listing_lines(out):
    """The lines of a listing as they stand once the pager's prompts have
    erased themselves."""
    return [line.rsplit(b"\x08", 1)[-1] for line in out.split(CRLF)]


def check_user_walks(results, user):
    """ALL EXT as a user other than root: no capability decoded from the
    zeros in place of the bytes the kernel did not give, every list that
    root's ALL CAPS shows ended in one line that says so, and one line
    before the listing for the extended space: that the kernel gives its
    bytes only to root, or where root's run has no window either, root's
    reason."""
    status = read(os.path.join(user, "allext.status")).strip()
    err = read(os.path.join(user, "allext.err"))
    if status != b"0" or err != USER_NOTE:
        return [f"ferrolist ALL EXT as a user: status {status.decode()}, standard error {err[:300]!r}; "
                f"want status 0 and {USER_NOTE!r}"]
    lines = listing_lines(read(os.path.join(user, "allext.out")))
    root_lines = listing_lines(read(os.path.join(results, CAPS_RUN[0] + ".out")))
    lists, in_list = 0, False
    for line in root_lines:
        if re.match(rb"[0-9A-F]{2} [0-7] Vendor=", line):
            in_list = False
        elif line.startswith(b"  [") and not in_list:
            lists, in_list = lists + 1, True
    failures = []
    decoded = [line for line in lines if line.startswith(b"  [")]
    if decoded:
        failures.append(f"ferrolist ALL EXT as a user decodes {len(decoded)} capabilities from bytes the kernel "
                        f"did not give, e.g. {decoded[0]!r}")
    ends = [line for line in lines if re.fullmatch(rb"  Capability list ends: pointer [0-9A-F]{2}h beyond the "
                                                    rb"64 bytes this user may read", line)]
    if len(ends) != lists or lists == 0:
        failures.append(f"ferrolist ALL EXT as a user ends {len(ends)} capability lists for want of bytes; "
                        f"root's ALL CAPS shows {lists}")
    # Root's run says why the machine has no window, if it has none; else
    # the user is told the window's bytes are root's.
    root_ext = listing_lines(read(os.path.join(results, EXT_RUN[0] + ".out")))
    no_window = next((line for line in root_ext if line.startswith(b"No extended space: ")),
                     b"No extended space: the kernel gives configuration space beyond 64 bytes only to root")
    if not any(no_window in line for line in lines):
        failures.append(f"ferrolist ALL EXT as a user does not say {no_window!r}")
    if not failures:
        print(f"  as a user: ALL EXT ends the {lists} capability lists at the 64 bytes given, and says "
              f"{no_window.decode('latin-1')!r}")
    return failures


def check_user(results):
    """The kernel path as a user other than root: every function that root's
    ALL lists, the same listing, the dump with root's bytes up to 3Fh and
    00h beyond, and the one line that says so."""
    failures = []
    user = os.path.join(results, "user")
    uid = read(os.path.join(user, "uid.txt")).strip()
    if uid != b"65534":
        return [f"the guest's user runs did not run as user 65534 (id -u said {uid!r})"]
    for name in ("all", "alldump"):
        status = read(os.path.join(user, f"{name}.status")).strip()
        err = read(os.path.join(user, f"{name}.err"))
        if status != b"0" or err != USER_NOTE:
            failures.append(f"ferrolist {name} as a user: status {status.decode()}, standard error {err[:300]!r}; "
                            f"want status 0 and {USER_NOTE!r}")
    if read(os.path.join(user, "all.out")) != read(os.path.join(results, "all.out")):
        failures.append(describe_difference("ferrolist ALL as a user differs from root's listing",
                                            read(os.path.join(user, "all.out")),
                                            read(os.path.join(results, "all.out"))))
    try:
        root_dump = parse_dump_file(read(os.path.join(results, ALL_DUMP_NAME)))
        got = read(os.path.join(user, ALL_DUMP_NAME))
    except (OSError, ValueError) as error:
        return failures + [f"ferrolist NOSCREEN ALL DUMP= as a user: no dump to compare ({error})"]
    failures += check_user_walks(results, user)
    for f in root_dump:
        f.image = f.image[:USER_BYTES] + bytes(256 - USER_BYTES)
    want = dump_file(root_dump)
    if got != want:
        failures.append(describe_difference("the dump of ALL as a user (root's bytes up to 3Fh, then 00h)",
                                            got, want))
    else:
        print(f"  as a user: {len(root_dump)} functions with their first {USER_BYTES} bytes, and the note")
    return failures
