"""The QEMU guest: the tools it needs on the host, the kernel taken from
Debian's kernel image package, the initramfs, the boot itself and the results
that the guest sends back on its second serial port."""
import base64
import hashlib
import io
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "support"))
from qemu_devices import BRIDGED_DEVICES, CAPS_DEVICES, DEVICES, SERVER_DEVICES, SWITCH_DEVICES  # noqa: E402  the QEMU card sets
PACKAGES = "qemu-system-x86 busybox-static pciutils"
QEMU = "qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
LSPCI = "/usr/bin/lspci"
PCI_IDS = "/usr/share/misc/pci.ids"

MACHINES = {"pc": "i440FX host bridge and PIIX3", "q35": "Q35 host bridge and ICH9",
            "q35-bridges": "Q35 host bridge and ICH9, with root ports, a PCI-to-PCI bridge and expander buses",
            "q35-switch": "Q35 host bridge and ICH9, with a PCI Express switch behind a root port",
            "q35-caps": "Q35 host bridge and ICH9, with PCI Express cards behind root ports and a PCI Express to PCI "
                        "bridge",
            "q35-server": "Q35 host bridge and ICH9, with more than 129 functions"}
# The QEMU machine type and the card set of each machine; the fixed card set
# unless named here.
MACHINE_TYPES = {"q35-bridges": "q35", "q35-switch": "q35", "q35-caps": "q35", "q35-server": "q35"}
CARD_SETS = {"q35-bridges": BRIDGED_DEVICES, "q35-switch": SWITCH_DEVICES, "q35-caps": CAPS_DEVICES,
             "q35-server": SERVER_DEVICES}


def machine_type(machine):
    return MACHINE_TYPES.get(machine, machine)


def card_set(machine):
    return CARD_SETS.get(machine, DEVICES)
KERNEL_COMMAND_LINE = "console=ttyS0 panic=-1 quiet loglevel=4 rdinit=/init"


class GuestError(Exception):
    pass


def missing_tools():
    """What the host lacks to run the guest, as messages naming the package."""
    missing = []
    if shutil.which(QEMU) is None:
        missing.append(f"{QEMU} is not installed (Debian package qemu-system-x86)")
    if not os.path.exists(BUSYBOX):
        missing.append(f"{BUSYBOX} is not installed (Debian package busybox-static)")
    elif not is_static(BUSYBOX):
        missing.append(f"{BUSYBOX} is linked dynamically: install the Debian package busybox-static")
    if not os.path.exists(LSPCI) or not os.path.exists(PCI_IDS):
        missing.append(f"{LSPCI} or {PCI_IDS} is not installed (Debian package pciutils)")
    for tool, package in (("apt-get", "apt"), ("apt-cache", "apt"), ("dpkg-deb", "dpkg"), ("ldd", "libc-bin")):
        if shutil.which(tool) is None:
            missing.append(f"{tool} is not installed (Debian package {package})")
    return missing


def is_static(path):
    """True for an ELF executable without a program interpreter."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return False
        phoff, = struct.unpack_from("<Q", header, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", header, 0x36)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    return all(struct.unpack_from("<I", table, i * phentsize)[0] != 3 for i in range(phnum))


def fetch_kernel(cache):
    """The vmlinuz of the package that linux-image-amd64 depends on, taken
    out of the downloaded package (which is not installed) and kept in cache.
    Returns (path, version)."""
    os.makedirs(cache, exist_ok=True)
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True,
                             timeout=120)
    package = next((line.split()[1] for line in depends.stdout.splitlines()
                    if line.strip().startswith("Depends:")), None)
    cached = sorted(name for name in os.listdir(cache) if name.startswith("vmlinuz-") and not name.endswith(".part"))
    if package is None and cached:  # no package lists: keep the kernel fetched before
        return os.path.join(cache, cached[-1]), cached[-1][len("vmlinuz-"):]
    if package is None:
        raise GuestError("apt-cache names no kernel image package for linux-image-amd64 "
                         f"(run apt-get update): {depends.stderr.strip()}")
    version = package[len("linux-image-"):]
    kernel = os.path.join(cache, f"vmlinuz-{version}")
    if os.path.exists(kernel):
        return kernel, version
    for name in os.listdir(cache):
        if name.endswith(".deb"):
            os.remove(os.path.join(cache, name))
    fetched = subprocess.run(["apt-get", "download", package], cwd=cache, capture_output=True, text=True,
                             timeout=900)
    debs = [name for name in os.listdir(cache) if name.startswith(package + "_") and name.endswith(".deb")]
    if not debs:
        raise GuestError(f"apt-get download {package} failed: {fetched.stderr.strip()}")
    deb = os.path.join(cache, debs[0])
    member = f"./boot/vmlinuz-{version}"
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE) as unpack:
        with tarfile.open(fileobj=unpack.stdout, mode="r|") as archive:
            for entry in archive:
                if entry.name == member:
                    with open(kernel + ".part", "wb") as out:
                        shutil.copyfileobj(archive.extractfile(entry), out)
                    break
        unpack.stdout.read()
    os.remove(deb)
    if not os.path.exists(kernel + ".part"):
        raise GuestError(f"{debs[0]} holds no {member}")
    os.rename(kernel + ".part", kernel)
    for name in cached:  # kernels of earlier package versions
        os.remove(os.path.join(cache, name))
    return kernel, version


def library_closure(program):
    """The shared libraries that program needs, with the dynamic loader:
    (path in the guest, path of the real file) pairs."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=60, check=True).stdout
    pairs = []
    for line in listed.splitlines():
        words = line.split()
        if "=>" in words and len(words) > words.index("=>") + 1 and words[words.index("=>") + 1].startswith("/"):
            path = words[words.index("=>") + 1]
        elif words and words[0].startswith("/"):
            path = words[0]
        else:
            continue
        pairs.append((path, os.path.realpath(path)))
    return pairs


class Cpio:
    """An initramfs in the newc form of cpio, written without root rights
    (the console device node needs no mknod on the host)."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 1
        self.directories = set()

    def _entry(self, name, mode, body=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        fields = [self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, rdev[0], rdev[1], len(name_bytes), 0]
        self.inode += 1
        self.data += b"070701" + b"".join(b"%08X" % value for value in fields) + name_bytes
        self.data += b"\0" * (-len(self.data) % 4) + body
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, name):
        parts = name.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            path = "/".join(parts[:i])
            if path not in self.directories:
                self.directories.add(path)
                self._entry(path, 0o040755)

    def file(self, name, body, mode=0o644):
        name = name.strip("/")
        if "/" in name:
            self.directory(name.rsplit("/", 1)[0])
        self._entry(name, 0o100000 | mode, body)

    def character_device(self, name, major, minor):
        self._entry(name.strip("/"), 0o020600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def build_initramfs(path, ferrolist, init=os.path.join(HERE, "guest_init.sh")):
    cpio = Cpio()
    for directory in ("dev", "proc", "sys", "bin", "ferro", "results", "usr/share/misc"):
        cpio.directory(directory)
    cpio.character_device("dev/console", 5, 1)

    def add(guest_path, host_path, mode=0o644):
        with open(host_path, "rb") as f:
            cpio.file(guest_path, f.read(), mode)

    add("init", init, 0o755)
    add("bin/busybox", BUSYBOX, 0o755)
    add("ferro/ferrolist", ferrolist, 0o755)
    add("usr/bin/lspci", LSPCI, 0o755)
    for guest_path, host_path in library_closure(LSPCI):
        add(guest_path, host_path, 0o755)
    add("usr/share/misc/pci.ids", PCI_IDS)
    with open(path, "wb") as f:
        f.write(cpio.finish())


# Appended to the kernel command line for the guest under kernel lockdown,
# which refuses port access to root as well.
LOCKDOWN = "lockdown=integrity"


def qemu_command(machine, kernel, initramfs, console_log, data_log, lockdown=False):
    return [QEMU, "-M", machine_type(machine), "-accel", "tcg", "-m", "256", "-smp", "1",
            "-nographic", "-no-reboot", "-nodefaults", "-monitor", "none",
            "-kernel", kernel, "-initrd", initramfs, "-append",
            KERNEL_COMMAND_LINE + (" " + LOCKDOWN if lockdown else ""),
            "-serial", f"file:{console_log}", "-serial", f"file:{data_log}"] + card_set(machine)


def qemu_version():
    shown = subprocess.run([QEMU, "--version"], capture_output=True, text=True, timeout=60).stdout
    return shown.splitlines()[0] if shown else QEMU


def tail(path, lines=30):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return "(nothing)"
    return "\n".join(text.replace("\r", "").splitlines()[-lines:])


def boot(machine, kernel, initramfs, work, timeout, lockdown=False):
    """Boots the guest once and unpacks what it sent into work/results.
    QEMU's exit status proves nothing (a kernel panic also ends it with 0):
    only an archive whose checksum holds counts."""
    console_log = os.path.join(work, "console.log")
    data_log = os.path.join(work, "data.log")
    command = qemu_command(machine, kernel, initramfs, console_log, data_log, lockdown)
    with open(os.path.join(work, "qemu.command"), "w") as f:
        f.write(shlex.join(command) + "\n")
    with open(os.path.join(work, "qemu.stderr"), "wb") as errors:
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
        try:
            qemu.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu.wait()
            raise GuestError(f"the {machine} guest did not power off within {timeout} s; its console:\n"
                             f"{tail(console_log)}")
    try:
        with open(data_log, "rb") as f:
            lines = f.read().replace(b"\r", b"").split(b"\n")
    except OSError:
        lines = []
    begin = next((i for i, line in enumerate(lines) if line.startswith(b"FERRO-ARCHIVE-BEGIN ")), None)
    end = next((i for i, line in enumerate(lines) if line == b"FERRO-ARCHIVE-END"), None)
    if begin is None or end is None or end < begin:
        qemu_said = tail(os.path.join(work, "qemu.stderr"), 5)
        raise GuestError(f"the {machine} guest sent no complete results; QEMU said:\n{qemu_said}\n"
                         f"its console:\n{tail(console_log)}")
    archive = base64.b64decode(b"".join(lines[begin + 1:end]))
    want = lines[begin].split()[1].decode()
    if hashlib.sha256(archive).hexdigest() != want:
        raise GuestError(f"the {machine} guest's results were damaged on the way (checksum differs)")
    results = os.path.join(work, "results")
    with tarfile.open(fileobj=io.BytesIO(archive)) as unpacked:
        if hasattr(tarfile, "data_filter"):
            unpacked.extractall(results, filter="data")
        else:
            unpacked.extractall(results)
    return results
