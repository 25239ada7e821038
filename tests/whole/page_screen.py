#!/usr/bin/env python3
"""Runs ferrolist-sim on the console and draws its output on the PC's 80x25
text screen (the screen model of tools/dos/dos_pc.py), and holds the pager
to what it is for: when a page's prompt is shown, every line written since
the page began is still on the screen, none scrolled off above it (DOS has
no scroll-back). A line wider than 80 columns takes the rows it wraps to.

Run: page_screen.py SIM MACHINE [--extended ROWS] [KEYWORDS...]; ROWS is an
lspci -xxxx text of extended rows only (rows left out are zeros), which is
given to the machine's functions of the same address.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "dos"))
from dos_pc import Screen  # noqa: E402  the screen model, shared with the DOS tests

PROMPT = "Weiter: Taste drücken... "


class CountingScreen(Screen):
    """The screen, counting the rows scrolled off its top."""

    def __init__(self):
        self.scrolled = 0
        super().__init__()

    def new_line(self):
        if self.row + 1 >= len(self.cells):
            self.scrolled += 1
        super().new_line()

    def absolute_row(self):
        return self.scrolled + self.row


def check(output):
    """The problems of a console output: for each prompt, the lines of its
    page whose first row has left the screen. Returns (problems, prompts)."""
    screen = CountingScreen()
    text = output.decode("utf-8", errors="replace")
    problems, prompts = [], 0
    page = []  # (first row, line) of the lines written since the page began
    line_start, line = screen.absolute_row(), ""
    i = 0
    while i < len(text):
        if text.startswith(PROMPT, i):
            screen.draw(PROMPT.encode("utf-8"))
            i += len(PROMPT)
            prompts += 1
            for row, shown in page:
                if row < screen.scrolled:
                    problems.append(f"prompt {prompts}: {shown!r} scrolled off before the prompt")
            page = []
            # The backspaces bring the cursor back to the prompt's first
            # column, where the next page begins.
            continue
        for escape in (Screen.CLEAR, Screen.BOLD, Screen.NORMAL):
            if text.startswith(escape, i):
                screen.draw(escape.encode("utf-8"))
                i += len(escape)
                if escape == Screen.CLEAR:
                    page, line_start, line = [], screen.absolute_row(), ""
                break
        else:
            c = text[i]
            if line == "" and c not in "\r\n\b":
                line_start = screen.absolute_row()
            screen.draw(c.encode("utf-8"))
            if c == "\n":
                if line:
                    page.append((line_start, line))
                line = ""
            elif c not in "\r\b":
                line += c
            i += 1
    return problems, prompts


FUNCTION = re.compile(r"^([0-9a-f]{2}:[0-9a-f]{2}\.[0-7])")


def with_extended(machine, extended):
    """The text of machine with each function's extended rows from the file
    extended after its 16 rows."""
    rows, current = {}, None
    with open(extended, encoding="ascii") as f:
        for line in f:
            header = FUNCTION.match(line)
            if header:
                current = rows.setdefault(header.group(1), {})
            elif current is not None and re.match(r"^[0-9a-f]{3}:", line):
                current[int(line[:3], 16)] = line[4:].rstrip("\n")
    out, current = [], None
    with open(machine, encoding="ascii") as f:
        for line in f:
            header = FUNCTION.match(line)
            if header:
                current = header.group(1)
            out.append(line)
            if line.startswith("f0:") and current in rows:
                zeros = " 00" * 16
                out += [f"{o:03x}:{rows[current].get(o, zeros)}\n" for o in range(0x100, 0x1000, 16)]
    return "".join(out)


def main():
    sim, machine, keywords = sys.argv[1], sys.argv[2], sys.argv[3:]
    work = tempfile.TemporaryDirectory()
    if keywords[:1] == ["--extended"]:
        merged = os.path.join(work.name, os.path.basename(machine))
        with open(merged, "w", encoding="ascii") as f:
            f.write(with_extended(machine, keywords[1]))
        machine, keywords = merged, keywords[2:]
    # Enough keys for every prompt; the run's end needs none.
    run = subprocess.run([sim, "--machine", machine, "--console", "--keys", "x" * 2000, "--"] + keywords,
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        print(f"ferrolist-sim ended with status {run.returncode}: {run.stderr.decode(errors='replace')}")
        return 1
    problems, prompts = check(run.stdout)
    name = f"{os.path.basename(machine)} {' '.join(keywords)}"
    if prompts == 0:
        print(f"{name}: no prompt was shown; the test holds nothing")
        return 1
    for problem in problems:
        print(f"{name}: {problem}")
    if problems:
        return 1
    print(f"{name}: every line of {prompts} pages was on the screen at its prompt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
