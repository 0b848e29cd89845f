#!/usr/bin/env python3
"""How quick and how quiet the window is, measured from outside the program.

Under a virtual X display (Xvfb, no GPU), with SDL's dummy sound driver:

  - start: from starting `lyrnix SONG.mp3` until its window is on the
    display, and until the phone is drawn in it (a pixel of the phone's
    casing and one of its screen are no longer black), polled every 5 ms
    through libX11, and the CPU time the process had taken by then (which a
    busy machine does not stretch as it stretches the wall clock); also as a
    first start, with the program's libraries dropped from the page cache and
    an empty XDG_CACHE_HOME (where GL keeps the shaders it compiled);
  - a hand-over of 10,000 paths (missing files, cut to the 1000 a hand-over
    holds) from a second copy: the longest stretch the main thread works
    between two waits for its next event (strace -T on it, which slows the
    system calls it times, so the figure is an upper bound);
  - playing and stopped: over a stretch of wall-clock time, the CPU the
    process takes (user + system, every thread) and how often its threads
    wake up (voluntary and involuntary context switches, from /proc, as
    `perf stat -e context-switches` counts them), the main thread on its
    own too; with strace installed, the system calls the main thread makes
    a second while playing.

    window_bench.py LYRNIX SONG.mp3 [RUNS]

Prints a table in README's form. Exits 77 when Xvfb is missing.
"""

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Runs a command on a virtual X display of its own.
OWN_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window",
                           "own_display.sh")

SCALE = 3
# Front units (see runtime/phone_front.h): a point on the casing above the
# screen, and the middle of the phone's screen.
CASING = (94, 20)
SCREEN = (28 + 66, 40 + 88)
STRETCH = 10.0  # seconds of each measured stretch


class X:
    """The few libX11 calls the start measurement needs."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                    ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long),
                    ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p,
                                        ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.c_void_p
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.lib.XGetPixel.restype = ctypes.c_ulong
        self.lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        # A window may go between listing and looking at it (a program that
        # makes its window again for GL does): such errors are passed over.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore = handler(lambda display, event: 0)
        self.lib.XSetErrorHandler(self.ignore)
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = self.lib.XDefaultRootWindow(self.display)

    def viewable_windows(self):
        """(window, x, y) of every top-level window on the display."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.lib.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count))
        found = []
        for i in range(count.value):
            attributes = X.Attributes()
            if not self.lib.XGetWindowAttributes(self.display, children[i],
                                                 ctypes.byref(attributes)):
                continue
            if attributes.map_state == 2 and attributes.width > 100:  # IsViewable
                found.append((children[i], attributes.x, attributes.y))
        if children:
            self.lib.XFree(children)
        return found

    def pixel(self, x, y):
        image = self.lib.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return 0
        value = self.lib.XGetPixel(image, 0, 0)
        self.lib.XDestroyImage(image)
        return value & 0xFFFFFF


def libraries(lyrnix):
    """The shared libraries the program loads, and the GL drivers it may load."""
    out = subprocess.run(["ldd", lyrnix], capture_output=True, text=True).stdout
    found = {line.split("=>")[-1].split("(")[0].strip() for line in out.splitlines()}
    for pattern in ("dri/*.so", "libLLVM*", "libGL*", "libEGL*", "libgallium*"):
        found |= set(glob.glob("/usr/lib/*-linux-gnu/" + pattern))
    return sorted(path for path in found if path.startswith("/") and os.path.isfile(path))


def evict(paths):
    """Drops the files' pages from the page cache, as after a reboot (pages
    that a running process has mapped stay)."""
    for path in paths:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            continue
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def start_times(lyrnix, song, tmp, env, runs, cold):
    """(seconds to the window, seconds to the phone drawn, CPU seconds the
    process had taken by then) of each run; cold: as a first start, with the
    program's libraries out of the page cache and an empty cache folder."""
    x = X()
    times = []
    for run in range(runs):
        drive0 = os.path.join(tmp, f"start{run}-{cold}")
        os.makedirs(drive0)
        run_env = env
        if cold:
            evict([lyrnix] + libraries(lyrnix))
            # Nothing kept from earlier runs either (GL's compiled shaders).
            run_env = dict(env, XDG_CACHE_HOME=os.path.join(tmp, f"cache{run}"))
        started = time.monotonic()
        process = subprocess.Popen([lyrnix, "--quiet", "--drive", "0=" + drive0, song],
                                   env=run_env)
        shown = drawn = cpu = None
        while drawn is None and time.monotonic() - started < 30:
            windows = x.viewable_windows()
            if windows and shown is None:
                shown = time.monotonic() - started
            if windows:
                _, wx, wy = windows[0]
                if all(x.pixel(wx + px * SCALE, wy + py * SCALE) for px, py in (CASING, SCREEN)):
                    drawn = time.monotonic() - started
                    cpu = counters(process.pid)[0]
            time.sleep(0.005)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)
        times.append((shown, drawn, cpu))
    return times


def counters(pid):
    """CPU seconds and context switches of the whole process, and of its main thread."""
    ticks = os.sysconf("SC_CLK_TCK")

    def thread(path):
        with open(os.path.join(path, "stat")) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / ticks
        switches = 0
        with open(os.path.join(path, "status")) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
        return cpu, switches

    # The threads that have ended count in the process's own stat (cutime is
    # for children); the running ones are summed one by one.
    total_cpu = total_switches = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            cpu, switches = thread(f"/proc/{pid}/task/{tid}")
        except FileNotFoundError:
            continue
        total_cpu += cpu
        total_switches += switches
    main_cpu, main_switches = thread(f"/proc/{pid}/task/{pid}")
    return total_cpu, total_switches, main_cpu, main_switches


def measure(pid, seconds):
    before, at = counters(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = counters(pid), time.monotonic() - at
    return [(b - a) / elapsed for a, b in zip(before, after)]


def syscalls(pid, seconds):
    """System calls a second of the main thread, by name, the busiest first."""
    if not shutil.which("strace"):
        return []
    out = subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-c", "-p", str(pid)],
                         capture_output=True, text=True).stderr
    calls = []
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 5 and words[0][0].isdigit() and words[-1] != "total":
            calls.append((words[-1], int(words[3]) / seconds))
    return sorted(calls, key=lambda c: -c[1])


# The system calls in which the main thread waits for its next event.
WAITS = ("poll", "ppoll", "select", "pselect6", "epoll_wait", "futex", "clock_nanosleep",
         "nanosleep")


def longest_busy(trace):
    """Seconds of the longest stretch between the end of one wait and the
    start of the next, in `strace -ttt -T` output."""
    longest, waited = 0.0, None
    with open(trace) as f:
        for line in f:
            words = line.split(None, 1)
            if len(words) < 2 or "(" not in words[1] or not line.rstrip().endswith(">"):
                continue
            name = words[1].split("(", 1)[0]
            if name not in WAITS:
                continue
            try:
                at, took = float(words[0]), float(line.rstrip()[line.rindex("<") + 1:-1])
            except ValueError:  # "<detached ...>", "<unfinished ...>"
                continue
            if waited is not None:
                longest = max(longest, at - waited)
            waited = at + took
    return longest


def handover_busy(lyrnix, song, tmp, env):
    """The main thread's longest busy stretch while a second copy hands the
    window 10,000 paths; None without strace."""
    if not shutil.which("strace"):
        return None
    home = os.path.join(tmp, "handover-home")
    os.makedirs(home)
    run_env = dict(env, HOME=home)
    run_env.pop("XDG_DATA_HOME", None)
    process = subprocess.Popen([lyrnix, "--quiet", song], env=run_env)
    trace = os.path.join(tmp, "handover.trace")
    try:
        time.sleep(3)
        tracer = subprocess.Popen(["strace", "-ttt", "-T", "-o", trace, "-p", str(process.pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(1)
        paths = [os.path.join(tmp, "none", f"{i:05}.mp3") for i in range(10000)]
        subprocess.run([lyrnix, *paths], env=run_env, capture_output=True, timeout=60)
        time.sleep(1)
        tracer.send_signal(signal.SIGINT)
        tracer.wait(timeout=10)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)
    return longest_busy(trace)


def quiet_figures(lyrnix, song, tmp, env):
    """CPU and wake-ups while playing, and while stopped in the main menu."""
    drive0 = os.path.join(tmp, "quiet")
    os.makedirs(drive0)
    script = os.path.join(tmp, "script")
    with open(script, "w") as f:
        f.write(f"wait {STRETCH + 4}\npress left-soft\npress right-soft\nwait {STRETCH + 6}\nquit\n")
    process = subprocess.Popen([lyrnix, "--quiet", "--drive", "0=" + drive0, "--script", script,
                                song], env=env)
    try:
        time.sleep(2)
        playing = measure(process.pid, STRETCH - 4)
        calls = syscalls(process.pid, 4)
        time.sleep(4)
        stopped = measure(process.pid, STRETCH - 2)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    return playing, stopped, calls


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    lyrnix, song = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 5
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return 77
    if os.environ.get("LYRNIX_WINDOW_BENCH_DISPLAY") != "1":
        env = dict(os.environ, LYRNIX_WINDOW_BENCH_DISPLAY="1")
        return subprocess.call([OWN_DISPLAY, "1280x1024x24", sys.executable, *sys.argv], env=env)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    with tempfile.TemporaryDirectory() as tmp:
        # A long song: the one given, over and over, for a couple of minutes.
        long_song = os.path.join(tmp, "long.mp3")
        with open(song, "rb") as f:
            data = f.read()
        with open(long_song, "wb") as f:
            f.write(data * max(1, 120 * 16000 // max(1, len(data))))
        warm = start_times(lyrnix, long_song, tmp, env, runs, False)
        cold = start_times(lyrnix, long_song, tmp, env, runs, True)
        playing, stopped, calls = quiet_figures(lyrnix, long_song, tmp, env)
        busy = handover_busy(lyrnix, long_song, tmp, env)

    def span(values):
        values = [v for v in values if v is not None]
        if not values:
            return "never"
        return f"{min(values):.2f}–{max(values):.2f} s"

    print(f"Window, Xvfb without a GPU, {runs} starts, {STRETCH:.0f} s stretches:")
    print("| what | figure |")
    print("|---|---|")
    for name, times in (("", warm), (", first start", cold)):
        print(f"| start to the window on the display{name} | {span([t[0] for t in times])} |")
        print(f"| start to the phone drawn in it{name} | {span([t[1] for t in times])} |")
        print(f"| CPU time taken by then{name} | {span([t[2] for t in times])} |")
    for name, (cpu, wakes, main_cpu, main_wakes) in (("playing", playing),
                                                     ("stopped, main menu", stopped)):
        print(f"| {name}: CPU, whole process (main thread) | {100 * cpu:.2f} % "
              f"({100 * main_cpu:.2f} %) of a core |")
        print(f"| {name}: wake-ups a second, whole process (main thread) | {wakes:.0f} "
              f"({main_wakes:.0f}) |")
    if busy is not None:
        print(f"| a hand-over of 10,000 paths: longest the main thread works between waits "
              f"| {1000 * busy:.0f} ms |")
    if calls:
        busiest = ", ".join(f"{name} {rate:.0f}" for name, rate in calls[:5])
        print(f"| playing: system calls a second of the main thread | {busiest} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
