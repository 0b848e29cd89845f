"""What the window tests share: lyrnix run in its window with its status
lines read as they come, the window found and its pixels read back (xdotool,
ImageMagick's import), PNG files read, and the virtual X display the tests
run on. Every wait has a bound."""

import contextlib
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# Runs a command on a virtual X display no other test shares.
OWN_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_display.sh")


class Failure(Exception):
    pass


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure(f"{path}: not an 8-bit RGB PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    rgb = b"".join(bytes(r[i] for i in range(len(r)) if i % channels < 3) for r in rows)
    return width, height, rgb


def wav_data_bytes(path):
    """The size of a WAV file's data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[at:at + 8])
        if kind == b"data":
            return size
        at += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


def drives_with_song(tmp, song, name, repeats):
    """Folders for drives 0 and 4 in `tmp`, with `song` played `repeats`
    times over as 4:\\name: the command line's drive options, and its path."""
    drive0, drive4 = os.path.join(tmp, "drive0"), os.path.join(tmp, "drive4")
    os.makedirs(drive0)
    os.makedirs(drive4)
    path = os.path.join(drive4, name)
    with open(song, "rb") as f, open(path, "wb") as out:
        out.write(f.read() * repeats)
    return ["--drive", "0=" + drive0, "--drive", "4=" + drive4], path


def crop(image, x, y, w, h):
    width, _, rgb = image
    return b"".join(rgb[((y + r) * width + x) * 3 : ((y + r) * width + x + w) * 3] for r in range(h))


class Run:
    """lyrnix in its window, its status lines read as they come."""

    def __init__(self, args, env):
        self.process = subprocess.Popen(
            args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env
        )
        self.lines = queue.Queue()
        self.said = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.said.append(line.rstrip("\n"))
            self.lines.put(line)

    def expect_line(self, what, contains, timeout=10):
        """Waits for a status line, after those seen so far, holding every word."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if all(word in line for word in contains):
                return
        raise Failure(f"{what}: no status line with {contains}")

    def ends(self, status=0, timeout=15):
        """Waits for lyrnix to exit, with `status`; all it said is in `said` then."""
        code = self.process.wait(timeout=timeout)
        self.reader.join(timeout=10)
        if code != status:
            raise Failure(f"lyrnix exited with status {code}")

    @contextlib.contextmanager
    def watched(self, last=5):
        """Kills lyrnix when the test fails; prints what it said last either way."""
        try:
            yield self
        except BaseException:
            if self.process.poll() is None:
                self.process.kill()
            raise
        finally:
            self.process.wait()
            print("--- lyrnix said (last lines):\n" + "\n".join(self.said[-last:]))

    def drain(self):
        while not self.lines.empty():
            self.lines.get()


def windows_of(pid, timeout=30):
    """The visible windows of process `pid`, once it has any."""
    end = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True, timeout=10).stdout.split()
        if found or time.monotonic() > end:
            return found
        time.sleep(0.1)


class Window:
    """The one lyrnix window on the display, found by its title, or the one of
    process `pid` where several copies run."""

    def __init__(self, pid=None):
        if pid is None:
            found = subprocess.run(
                ["xdotool", "search", "--sync", "--name", "Lyrnix$"],
                capture_output=True, text=True, timeout=30,
            ).stdout.split()
        else:
            found = windows_of(pid)
        if len(found) != 1:
            raise Failure(f"expected one Lyrnix window, found {found}")
        self.id = found[0]
        shell = subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", self.id],
            capture_output=True, text=True, timeout=10,
        ).stdout
        geometry = dict(line.split("=") for line in shell.split())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10)

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.id], capture_output=True,
                              text=True, timeout=10).stdout.rstrip("\n")

    def capture(self):
        """The window's pixels as the X server has them."""
        raw = subprocess.run(
            ["import", "-silent", "-window", "root", "-crop",
             f"{self.width}x{self.height}+{self.x}+{self.y}", "-depth", "8", "rgb:-"],
            capture_output=True, check=True, timeout=20,
        ).stdout
        if len(raw) != self.width * self.height * 3:
            raise Failure("the window's capture has the wrong size")
        return self.width, self.height, raw

    def save(self, path):
        """The window as a PNG file, for a person to look at."""
        subprocess.run(["import", "-silent", "-window", "root", "-crop",
                        f"{self.width}x{self.height}+{self.x}+{self.y}", path],
                       check=True, timeout=20)

    def wait_for(self, what, test, timeout=10):
        """Polls the window until `test(window)` holds; returns its last value."""
        end = time.monotonic() + timeout
        while True:
            value = test(self)
            if value:
                return value
            if time.monotonic() > end:
                raise Failure(what)
            time.sleep(0.2)


def under_xvfb(doc, arguments, check, passed):
    """A test's main: skips (77) without its tools, runs itself again under a
    virtual display, then `check(*arguments, tmp)` in a folder of its own."""
    if len(sys.argv) != arguments + 1:
        print(doc.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    if os.environ.get("LYRNIX_WINDOW_TEST_DISPLAY") != "1":
        env = dict(os.environ, LYRNIX_WINDOW_TEST_DISPLAY="1")
        return subprocess.call([OWN_DISPLAY, "1280x1024x24", sys.executable, *sys.argv], env=env)
    with tempfile.TemporaryDirectory() as tmp:
        try:
            check(*sys.argv[1:], tmp)
        except (Failure, subprocess.SubprocessError) as failure:
            print(f"FAIL: {failure}")
            return 1
    print(f"PASS: {passed}")
    return 0


def window_env():
    """The environment of lyrnix in a test's window: SDL's dummy sound, and no
    leak check of the process's own, which would judge the desktop libraries
    (see window_smoke_test.sh); the app's heap is still checked by the emulator."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env
