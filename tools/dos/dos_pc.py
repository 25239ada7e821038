"""The PC that FERRO.EXE is held to, as the DOS tests and benchmarks share it:
the 80x25 text screen that ferrolist-sim's console output draws, and a
headless DOSBox run of a C: drive's RUN.BAT.

Import it from beside this file (tools/dos); a script elsewhere puts this
folder on sys.path first.
"""
import os
import subprocess

ROWS, COLUMNS = 25, 80


class Screen:
    """The screen that ferrolist-sim's console output draws: code page 437 as
    UTF-8, bold for high intensity, the terminal's clear. cells holds rows of
    (character byte, bright) pairs; row and column are the cursor's. A clear
    or a line scrolled in takes the intensity in force, as on the PC."""

    CLEAR, BOLD, NORMAL = "\x1b[H\x1b[2J", "\x1b[1m", "\x1b[22m"

    def __init__(self):
        self.bright = False
        self.clear()

    def blank_row(self):
        return [(0x20, self.bright)] * COLUMNS

    def clear(self):
        self.cells = [self.blank_row() for _ in range(ROWS)]
        self.row = self.column = 0

    def new_line(self):
        if self.row + 1 < ROWS:
            self.row += 1
        else:
            self.cells = self.cells[1:] + [self.blank_row()]

    def put(self, byte):
        if byte == 0x0D:
            self.column = 0
        elif byte == 0x0A:
            self.new_line()
        elif byte == 0x08:
            self.column = max(0, self.column - 1)
        elif byte != 0x07:
            self.cells[self.row][self.column] = (byte, self.bright)
            self.column += 1
            if self.column >= COLUMNS:
                self.column = 0
                self.new_line()

    def draw(self, data):
        """Draws the bytes of a console output; returns the screen."""
        text = data.decode("utf-8", errors="replace")
        i = 0
        while i < len(text):
            if text.startswith(self.CLEAR, i):
                self.clear()
                i += len(self.CLEAR)
            elif text.startswith(self.BOLD, i):
                self.bright = True
                i += len(self.BOLD)
            elif text.startswith(self.NORMAL, i):
                self.bright = False
                i += len(self.NORMAL)
            else:
                for byte in text[i].encode("cp437", errors="replace"):
                    self.put(byte)
                i += 1
        return self

    def text(self):
        return rows_text(self.cells)


def rows_text(rows):
    """Each row's characters without the blanks at its end, of rows of
    (character byte, intensity or attribute) pairs."""
    return [bytes(c for c, _ in row).rstrip(b" ") for row in rows]


# DOSBox with nothing that a run does not need: no sound, no joystick, no
# serial ports, no expanded memory; the drive is mounted as C: and RUN.BAT
# runs, then DOSBox ends.
DOSBOX_CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=16
[cpu]
core=normal
cputype=386
cycles={cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=true
ems=false
umb=true
[autoexec]
mount c "{drive}"
c:
call RUN.BAT
exit
"""


def run_dosbox(dosbox, work, drive, timeout, machine="svga_s3", cycles="max"):
    """Runs RUN.BAT of the directory drive as C: in a headless DOSBox (SDL's
    dummy drivers, HOME and the configuration in work); cycles "max" runs
    as fast as the host allows, "fixed N" runs N instructions per emulated
    millisecond. Returns the finished process; raises
    subprocess.TimeoutExpired after timeout seconds."""
    config = os.path.join(work, "dosbox.conf")
    with open(config, "w") as f:
        f.write(DOSBOX_CONFIG.format(drive=drive, machine=machine, cycles=cycles))
    env = dict(os.environ, HOME=work, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    return subprocess.run([dosbox, "-conf", config, "-exit"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
