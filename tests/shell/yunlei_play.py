"""Plays the real game from outside: starts `yunlei` in a fresh copy of its run
folder on an X display, reads the state lines it prints when YUNLEI_STATE=1, moves
and clicks through xdotool (XTest) and looks at screenshots taken with xwd.

Shared by the play-through test and the level-1 benchmark; standard library only.
"""

import os
import queue
import shutil
import struct
import subprocess
import tempfile
import threading
import time

SCREEN_W, SCREEN_H = 800, 600


class PlayError(AssertionError):
    pass


def parse_state(line):
    """A STATE line as a dict; 'open' maps window paths to (x0, y0, x1, y1)."""
    body, _, opened = line.partition(" open=")
    state = {}
    for field in body.split():
        key, _, value = field.partition("=")
        state[key] = value
    state["open"] = {}
    for item in opened.split():
        name, _, rect = item.partition("@")
        state["open"][name] = tuple(int(v) for v in rect.split(","))
    return state


def parse_icons(text):
    """'swordsman@x0,y0,x1,y1;farmer@...:off' -> list of (type, rect, disabled)."""
    if text in ("", "-"):
        return []
    icons = []
    for item in text.split(";"):
        name, _, rest = item.partition("@")
        disabled = rest.endswith(":off")
        rect = tuple(int(v) for v in rest.replace(":off", "").split(","))
        icons.append((name, rect, disabled))
    return icons


def parse_coins(text):
    if text in ("", "-"):
        return []
    coins = []
    for item in text.split(";"):
        name, x, y = item.split(":")
        coins.append((name, int(x), int(y)))
    return coins


class Screenshot:
    """The root window's pixels, read from xwd's ZPixmap output (24 or 32 bits)."""

    def __init__(self, display):
        data = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                              stdout=subprocess.PIPE).stdout
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        ncolors = header[19]
        self.width, self.height = width, height
        self.bpp = bits_per_pixel // 8
        self.stride = bytes_per_line
        self.lsb = byte_order == 0
        self.pixels = data[header_size + ncolors * 12:]
        if self.bpp not in (3, 4):
            raise PlayError("unexpected screenshot depth %d" % bits_per_pixel)

    def rgb(self, x, y):
        i = y * self.stride + x * self.bpp
        p = self.pixels[i:i + self.bpp]
        if self.lsb:
            return p[2], p[1], p[0]
        return (p[1], p[2], p[3]) if self.bpp == 4 else (p[0], p[1], p[2])

    def save_ppm(self, path, x0=0, y0=0, w=SCREEN_W, h=SCREEN_H):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h))
            for y in range(y0, y0 + h):
                f.write(bytes(c for x in range(x0, x0 + w) for c in self.rgb(x, y)))


class Game:
    """One run of the game in a fresh copy of the run folder."""

    def __init__(self, run_dir, display, log=print, keep=None, env=None):
        self.display = display
        self.log = log
        self.folder = keep or tempfile.mkdtemp(prefix="yunlei-play-")
        self.lines = queue.Queue()
        self.state = {}
        self.output = []
        self._copy_run_folder(run_dir)
        self.frames_path = os.path.join(self.folder, "frames.txt")
        environment = dict(os.environ)
        environment.update({"DISPLAY": display, "YUNLEI_STATE": "1", "YUNLEI_FRAMES": self.frames_path,
                            "ALSOFT_DRIVERS": environment.get("ALSOFT_DRIVERS", "null")})
        environment.update(env or {})
        self.process = subprocess.Popen(["./yunlei"], cwd=self.folder, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.window = None

    def _copy_run_folder(self, run_dir):
        # What run.sh leaves there, less any player files: the program and its data
        # are linked (read only), the settings copied; no record.xml, no save/.
        run_dir = os.path.realpath(run_dir)
        for name in os.listdir(run_dir):
            if name in ("record.xml", "record.xml.bad", "save") or name.endswith(".log") or name == "Talvex.txt":
                continue
            source = os.path.join(run_dir, name)
            target = os.path.join(self.folder, name)
            if name.endswith(".cfg") or name.endswith(".cur"):
                shutil.copy2(source, target)
            else:
                os.symlink(os.path.realpath(source), target)

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.output.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def pump(self, timeout=0.0):
        """Takes the lines printed so far; the newest state line becomes self.state."""
        deadline = time.time() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.time()))
            except queue.Empty:
                return
            if line is None:
                raise PlayError("the game ended (exit code %s); last lines:\n%s" %
                                (self.process.wait(), "\n".join(self.output[-30:])))
            if line.startswith("STATE "):
                self.state = parse_state(line[6:])
            if time.time() >= deadline and self.lines.empty():
                return

    def wait_for(self, what, test, timeout=20.0):
        deadline = time.time() + timeout
        while True:
            try:
                if self.state and test(self.state):
                    return self.state
            except (KeyError, ValueError):
                pass
            if time.time() > deadline:
                raise PlayError("timed out waiting for %s; state: %s" % (what, self.state))
            self.pump(0.1)

    def find_window(self, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.2)
            # A search that finds nothing fails: no window yet.
            for wid in self.xdotool("search", "--onlyvisible", "--pid", self.process.pid, check=False).split():
                geometry = self.xdotool("getwindowgeometry", "--shell", wid)
                fields = dict(l.split("=", 1) for l in geometry.split() if "=" in l)
                if fields.get("WIDTH") == str(SCREEN_W) and fields.get("HEIGHT") == str(SCREEN_H):
                    self.window = wid
                    self.origin = (int(fields["X"]), int(fields["Y"]))
                    return
        raise PlayError("no 800 x 600 window of the game appeared")

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and result.returncode != 0:
            raise PlayError("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def frames_done(self):
        try:
            return os.path.getsize(self.frames_path)
        except OSError:
            return 0

    def next_frames(self, count=2, timeout=2.0):
        """Waits until `count` more frames have ended (the frame-time file grows)."""
        deadline = time.time() + timeout
        for _ in range(count):
            size = self.frames_done()
            while self.frames_done() == size and time.time() < deadline:
                self.pump(0.01)

    def move(self, x, y):
        # Window-relative; the pointer reaches the interface a frame after it moves,
        # and a loaded machine may take 100 ms for a frame.
        self.xdotool("mousemove", "--window", self.window, int(x), int(y))
        self.next_frames(2)
        self.pump(0.02)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)
        self.pump(0.12)

    def drag(self, x0, y0, x1, y1, steps=8):
        self.move(x0, y0)
        self.xdotool("mousedown", 1)
        self.pump(0.1)
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
        self.xdotool("mouseup", 1)
        self.pump(0.12)

    def type_text(self, text):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("type", "--delay", 60, text)
        self.pump(0.2)

    def screenshot(self):
        shot = Screenshot(self.display)
        shot.origin = self.origin
        return shot

    def frame_columns(self, column):
        """One column of the frame file per frame: 0 the frame's wall time, 1 the
        main thread's processor time in it (ms), 2 the 3D view's draw calls, 3 its
        triangles, 4 the frame's busy time (ms), 5 the processor time of the game's
        own work before drawing (ms). A line the game is still writing is left out."""
        try:
            with open(self.frames_path) as f:
                text = f.read()
        except FileNotFoundError:
            return []
        values = []
        for line in text.splitlines(keepends=True):
            fields = line.split()
            if line.endswith("\n") and len(fields) > column:
                values.append(float(fields[column]))
        return values

    def frame_times(self):
        return self.frame_columns(0)

    def frame_thread_times(self):
        return self.frame_columns(1)

    def frame_draws(self):
        return self.frame_columns(2)

    def frame_triangles(self):
        return self.frame_columns(3)

    def join_output(self, timeout):
        """Waits for the reader to take the last lines of an ended game."""
        self._reader.join(timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def rect_centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return 0.0
    k = min(len(ordered) - 1, max(0, int(round(p / 100.0 * (len(ordered) - 1)))))
    return ordered[k]


def frame_summary(times):
    return "frames %d  p50 %.1f ms  p99 %.1f ms  max %.1f ms" % (
        len(times), percentile(times, 50), percentile(times, 99), max(times) if times else 0.0)
