#!/usr/bin/env python3
"""Installs the build tree into a temporary prefix (cmake --install, component
ferrolist, so that the build's own install_manifest.txt stays as it is), then
checks what landed where and runs the installed programs from a directory
that holds no vendor list, as a user would.

  install_test.py --cmake CMAKE --build BUILD --source SOURCE
                  --vendor-list VENDOR.PCI --uninstall-script SCRIPT
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing generated in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools",
                                "vendorlist"))
from list_format import SIGNATURE  # noqa: E402

ARGS = None
COMPONENT = "ferrolist"

# One single-function device on bus 0: the stats of a run over it tell it
# apart from any bundled machine.
ONE_FUNCTION_MACHINE = """\
# one function, put in place of the installed default machine
00:03.0 Ethernet controller: a card
00: 22 10 00 20 07 00 80 02 02 00 00 02 00 40 00 00
"""


def run(command, cwd, **kwargs):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def stats_of(sim, cwd, *arguments):
    stats = os.path.join(cwd, "stats.txt")
    result = run([sim, "--stats", stats, *arguments, "NOSCREEN"], cwd)
    if result.returncode != 0:
        raise AssertionError(f"{sim} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    with open(stats) as f:
        return dict(pair.split("=") for pair in f.read().split())


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="ferro-install-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        cls.cwd = os.path.join(cls.scratch, "work")
        os.mkdir(cls.cwd)
        result = run([ARGS.cmake, "--install", ARGS.build, "--prefix", cls.prefix, "--component", COMPONENT], cls.cwd)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout.decode() + result.stderr.decode())
        cls.bin = os.path.join(cls.prefix, "bin")
        cls.share = os.path.join(cls.prefix, "share", "ferrolist")
        cls.sim = os.path.join(cls.bin, "ferrolist-sim")
        cls.machines = os.path.join(ARGS.source, "data", "machines")
        with open(ARGS.vendor_list, "rb") as f:
            cls.vendor_list = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_files_land_in_bin_share_and_man1(self):
        for program in ("ferrolist", "ferrolist-sim"):
            with self.subTest(program=program):
                path = self.installed("bin", program)
                self.assertTrue(os.access(path, os.X_OK), path)
        self.assertTrue(filecmp.cmp(ARGS.vendor_list, os.path.join(self.share, "Vendor.PCI"), shallow=False))
        bundled = sorted(n for n in os.listdir(self.machines) if n.endswith(".lspci"))
        self.assertIn("pentium-pci.lspci", bundled)
        self.assertEqual(sorted(os.listdir(os.path.join(self.share, "machines"))), bundled)
        for name in bundled:
            with self.subTest(machine=name):
                self.assertTrue(filecmp.cmp(os.path.join(self.machines, name),
                                            os.path.join(self.share, "machines", name), shallow=False))
        for page in ("ferrolist.1", "ferrolist-sim.1"):
            with self.subTest(page=page):
                self.assertTrue(filecmp.cmp(os.path.join(ARGS.source, "man", page),
                                            self.installed("share", "man", "man1", page), shallow=False))

    def test_executables_are_the_built_ones_with_the_list_appended(self):
        for program in ("ferrolist", "ferrolist-sim"):
            with self.subTest(program=program):
                installed = self.installed("bin", program)
                self.assertTrue(filecmp.cmp(os.path.join(ARGS.build, program), installed, shallow=False),
                                "the install changed the executable (stripped or relinked?)")
                with open(installed, "rb") as f:
                    image = f.read()
                self.assertIn(self.vendor_list, image, "the vendor list is not appended")

    def test_installed_simulator_names_functions_from_its_own_copy_of_the_list(self):
        if SIGNATURE not in self.vendor_list:
            self.skipTest("the delivered vendor list holds no list yet")
        # No Vendor.PCI in the working directory: the copy in the executable
        # is the only list there is.
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "Vendor.PCI")))
        result = run([self.sim, "NOSCREEN", "DUMP=D.TXT"], self.cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.cwd, "D.TXT"), "rb") as f:
            lines = f.read().split(b"\r\n")
        names = [line for line in lines if line.startswith(b"  ") and line.strip()]
        self.assertTrue(names, "no function of the bundled machine got a name")

    def test_installed_simulator_takes_its_default_machine_from_share(self):
        # The run without --machine equals the run over the bundled file ...
        default = stats_of(self.sim, self.cwd)
        explicit = stats_of(self.sim, self.cwd, "--machine", os.path.join(self.machines, "pentium-pci.lspci"))
        self.assertEqual(default, explicit)
        # ... and that file is the installed one, not the source tree's.
        installed_machine = os.path.join(self.share, "machines", "pentium-pci.lspci")
        saved = installed_machine + ".saved"
        os.rename(installed_machine, saved)
        try:
            with open(installed_machine, "w") as f:
                f.write(ONE_FUNCTION_MACHINE)
            self.assertEqual(stats_of(self.sim, self.cwd)["records"], "2")  # the function and the spare
        finally:
            os.replace(saved, installed_machine)

    def test_build_tree_simulator_still_finds_the_source_tree_machine(self):
        default = stats_of(os.path.join(ARGS.build, "ferrolist-sim"), self.cwd)
        explicit = stats_of(os.path.join(ARGS.build, "ferrolist-sim"), self.cwd,
                            "--machine", os.path.join(self.machines, "pentium-pci.lspci"))
        self.assertEqual(default, explicit)

    def test_installed_linux_build_starts(self):
        result = run([self.installed("bin", "ferrolist"), "NOSCREEN"], self.cwd, stdin=subprocess.DEVNULL)
        if result.returncode == 0:
            # This kernel grants port access: a real scan ran.
            self.assertTrue(result.stdout.startswith(b"Ferrolist Version "))
        else:
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertTrue(result.stderr.startswith(b"ferrolist: "), result.stderr)
            self.assertEqual(result.stdout, b"")

    def test_installed_man_pages_render(self):
        expected = {
            "ferrolist.1": [b"FERROLIST(1)", b"SYNOPSIS", b"KEYWORDS", b"NOSCREEN", b"DUMP=FILE", b"FILES",
                            b"Vendor.PCI", b"EXIT STATUS", b"255"],
            "ferrolist-sim.1": [b"FERROLIST-SIM(1)", b"OPTIONS", b"--machine FILE", b"--stats FILE",
                                b"MACHINE FILE", b"KEYBOARD SCRIPT", b"EXIT STATUS", b"99"],
        }
        for tool, package in (("groff", "groff-base"), ("man", "man-db")):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing: install the Debian package {package}")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        for page, words in expected.items():
            with self.subTest(page=page):
                path = self.installed("share", "man", "man1", page)
                warnings = run(["groff", "-man", "-Tutf8", "-ww", "-z", path], self.cwd, env=env)
                self.assertEqual(warnings.returncode, 0, warnings.stderr)
                self.assertEqual(warnings.stderr, b"", "groff warns about the page")
                shown = run(["man", "-l", path], self.cwd, env=env)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                text = shown.stdout.replace(b"\xe2\x80\x90\n", b"").replace(b"\xe2\x88\x92", b"-")
                for word in words:
                    self.assertIn(word, text)


    def test_man_pages_name_every_keyword_and_option_and_set_each_example_apart(self):
        """The simulator's page names every keyword of ferrolist's page, both
        pages every option their usage gives, ferrolist's the limit of the
        tree's depth, and each example command starts its own item (.TP)."""
        pages = {}
        for page in ("ferrolist.1", "ferrolist-sim.1"):
            with open(self.installed("share", "man", "man1", page), encoding="utf-8") as f:
                pages[page] = f.read().split("\n")

        def section(lines, name):
            start = lines.index(".SH " + name) + 1
            end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
            return lines[start:end]

        keywords = []
        items = section(pages["ferrolist.1"], "KEYWORDS")
        for before, line in zip(items, items[1:]):
            if before == ".TP" and line.startswith((".B ", ".BR ", ".BI ")):
                keywords.append(line.split()[1].replace("DUMP=", "DUMP"))
        self.assertIn("IRQ", keywords)
        self.assertIn("EXT", keywords)
        described = " ".join(section(pages["ferrolist-sim.1"], "DESCRIPTION"))
        for keyword in keywords:
            with self.subTest(keyword=keyword):
                self.assertRegex(described, r"\.B[IR]? " + keyword + r"\b")
        for page, options in (("ferrolist.1", ["ports", "help", "version"]),
                              ("ferrolist-sim.1", ["machine", "lspci", "help", "version"])):
            shown = " ".join(section(pages[page], "OPTIONS"))
            for option in options:
                with self.subTest(page=page, option=option):
                    self.assertIn(".B \\-\\-" + option.replace("-", "\\-"), shown)
        tree = " ".join(section(pages["ferrolist.1"], "KEYWORDS"))
        self.assertIn("29 bridges deep", tree)
        self.assertIn(".B buses behind it nested too deep to draw", tree)
        for page, lines in pages.items():
            examples = section(lines, "EXAMPLES")
            for i, line in enumerate(examples):
                if line.startswith((".B ferrolist", ".BI \"ferrolist", ".B sudo")):
                    with self.subTest(page=page, example=line):
                        self.assertEqual(examples[i - 1] if i > 0 else "", ".TP")


class Uninstall(unittest.TestCase):
    def test_uninstall_removes_every_installed_file_and_the_share_folder(self):
        scratch = tempfile.mkdtemp(prefix="ferro-uninstall-")
        try:
            prefix = os.path.join(scratch, "prefix")
            result = run([ARGS.cmake, "--install", ARGS.build, "--prefix", prefix, "--component", COMPONENT], scratch)
            self.assertEqual(result.returncode, 0, result.stderr)
            manifest = os.path.join(ARGS.build, f"install_manifest_{COMPONENT}.txt")
            with open(manifest) as f:
                files = f.read().split()
            self.assertTrue(files)
            self.assertTrue(all(path.startswith(prefix) for path in files))
            result = run([ARGS.cmake, f"-DMANIFEST={manifest}", "-P", ARGS.uninstall_script], scratch)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual([path for path in files if os.path.lexists(path)], [])
            self.assertFalse(os.path.exists(os.path.join(prefix, "share", "ferrolist")))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--cmake", "--build", "--source", "--vendor-list", "--uninstall-script"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("build", "source", "vendor_list", "uninstall_script"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
