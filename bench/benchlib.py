"""What the benchmark scripts share: machine files, runs of the simulator,
its stats line, the timing loop (interleaved runs), peak memory, and
Markdown tables."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What the benchmarks share with the tests and the build: the vendor list's
# form and the DOS PC (DOSBox's configuration).
for shared in ("vendorlist", "dos"):
    sys.path.insert(0, os.path.join(ROOT, "tools", shared))
MACHINES = os.path.join(ROOT, "data", "machines")
DELIVERED_LIST = os.path.join(ROOT, "data", "Vendor.PCI")


def read_machine(path):
    """{(bus, device, function): 256 bytes} from an lspci -x style file."""
    functions = {}
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            if not raw or raw[0] in "# \t":
                continue
            head = raw.split(" ", 1)[0]
            if head.startswith("0000:"):
                head = head[5:]
            if len(head) == 7 and head[2] == ":" and head[5] == ".":
                current = bytearray(256)
                functions[(int(head[0:2], 16), int(head[3:5], 16), int(head[6], 16))] = current
                continue
            offset, _, cells = raw.partition(":")
            if current is None or len(offset) not in (2, 3):
                continue
            offset = int(offset, 16)
            if offset < 0x100:
                current[offset:offset + 16] = bytes(int(c, 16) for c in cells.split())
    return functions


def bundled_machines():
    return sorted(os.path.join(MACHINES, n) for n in os.listdir(MACHINES) if n.endswith(".lspci"))


def parse_stats(text):
    return {k: int(v) for k, v in (pair.split("=") for pair in text.split())}


class Scratch:
    """An empty working directory, so that no Vendor.PCI lying about is read:
    the program then takes the list appended to its own executable."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="ferro-bench-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def run(command, cwd, check=True):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def sim_stats(sim, machine, mechanism, cwd, extra=()):
    stats = os.path.join(cwd, "stats.txt")
    command = [sim, "--machine", machine, "--mechanism", mechanism, "--stats", stats, *extra, "NOSCREEN"]
    run(command, cwd)
    with open(stats) as f:
        return parse_stats(f.read())


def interleaved(commands, cwd, runs, warmup=3, check=True):
    """{name: [wall seconds of each run]} of commands, a list of (name,
    command): warmup rounds that are not counted, then runs rounds, each
    round running every command once in turn, so that a slow spell of the
    machine hits every command alike. Output is discarded; with check, a
    command that fails ends the figure."""
    samples = {name: [] for name, _ in commands}
    with open(os.devnull, "wb") as null:
        for i in range(warmup + runs):
            for name, command in commands:
                start = time.perf_counter()
                result = subprocess.run(command, cwd=cwd, stdout=null, stderr=null)
                elapsed = time.perf_counter() - start
                if check and result.returncode != 0:
                    raise RuntimeError(f"{' '.join(command)}: exit {result.returncode}")
                if i >= warmup:
                    samples[name].append(elapsed)
    return samples


def peak_rss_kib(peak_rss, command, cwd, check=True):
    """Peak resident size in KiB of one run of command, through the small
    launcher ferro_peak_rss (a child forked from Python would count
    Python's own size); with check, a command that fails ends the figure."""
    result = subprocess.run([peak_rss, *command], cwd=cwd, stdout=subprocess.PIPE)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {result.returncode}")
    return int(result.stdout)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(str(c) for c in row) + " |")
    return "\n".join(lines)


def milliseconds(seconds):
    return f"{seconds * 1000:.2f}"


def machine_info():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return os.cpu_count(), model


def previous_section(results, section, introduction):
    """A figure as an earlier RESULTS.md holds it under its section's
    heading and introduction, or None."""
    try:
        with open(results, encoding="utf-8") as f:
            body = f.read()
    except OSError:
        return None
    if section not in body:
        return None
    start = body.index(section) + len(section)
    end = body.find("\n## ", start)
    text = body[start:end if end >= 0 else len(body)].strip()
    return text[len(introduction):].strip() if text.startswith(introduction) else text


def update_section(results, section, introduction, text):
    """Puts the figure into RESULTS.md in place of its section, or before
    the profile notes when it has none."""
    with open(results, encoding="utf-8") as f:
        body = f.read()
    block = f"{section}\n\n{introduction}\n\n{text}\n\n"
    if section in body:
        start = body.index(section)
        end = body.find("\n## ", start + len(section))
        body = body[:start] + block + (body[end + 1:] if end >= 0 else "")
    else:
        at = body.find("## Profile and fixes")
        body = body[:at] + block + body[at:] if at >= 0 else body + "\n" + block
    with open(results, "w", encoding="utf-8") as f:
        f.write(body)
