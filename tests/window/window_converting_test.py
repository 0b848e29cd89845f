#!/usr/bin/env python3
"""A drop and a hand-over while the window converts a file.

Under a virtual X display, lyrnix plays a ten-minute song in its window and
converts its first 127 seconds. While the conversion runs, a file is dropped
onto the window and a second copy is started on another. The window runs
SDL on its own thread only, and says so when anything else asks it to. A
conversion takes a fraction of a second here, so the test slows the whole
process down meanwhile (stopped most of the time, as a loaded machine
would), which leaves the drop and the second copy time to land during it.
The test checks that:

- the drop is refused with a line, and the second copy is told the window
  is converting a file (status 3);
- the conversion is written whole (127 seconds), the window plays on, and
  its run ends with status 0 when the app is closed with the red key;
- nothing was asked of SDL off the window's thread.

    window_converting_test.py LYRNIX X_DESKTOP SONG.mp3

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
"""

import contextlib
import os
import signal
import subprocess
import sys
import threading
import time

from xwindow import (Failure, Run, Window, drives_with_song, under_xvfb, wav_data_bytes,
                     window_env)

SECOND_BYTES = 32 * 256  # a second of conversion: 32 blocks
LONGEST = 127  # seconds: the conversion's longest
DROP_REFUSED = "a conversion is under way: drop the files again once it has ended"


def wait_for_file(path, timeout):
    end = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise Failure(f"{os.path.basename(path)} was not written")
        time.sleep(0.2)


@contextlib.contextmanager
def slowed(pid, running=0.004, stopped=0.03):
    """The process runs `running` seconds out of every `running + stopped`."""
    done = threading.Event()

    def throttle():
        while not done.is_set():
            os.kill(pid, signal.SIGSTOP)
            time.sleep(stopped)
            os.kill(pid, signal.SIGCONT)
            time.sleep(running)

    thread = threading.Thread(target=throttle, daemon=True)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()
        os.kill(pid, signal.SIGCONT)


def start_longest_conversion(window, run):
    """Main menu, the conversion item, the longest length (from the set-up's
    30 seconds on, held there), then start."""
    window.xdotool("key", "F2", "Down", "Down", "Return")
    window.xdotool("key", "--delay", "20", *["Right"] * (LONGEST - 30 + 3), "F2")


def check(lyrnix, desktop, song, tmp):
    drives, long_song = drives_with_song(tmp, song, "long.mp3", 60)  # ten minutes
    other = os.path.join(os.path.dirname(long_song), "other.mp3")
    with open(song, "rb") as f, open(other, "wb") as out:
        out.write(f.read())
    env = window_env()
    run = Run([lyrnix, "--verbose", "--scale", "2", *drives, long_song], env)
    with run.watched(last=8):
        window = Window(run.process.pid)
        run.expect_line("start", ["long.mp3", "playing"])
        wav = long_song + ".wav"
        with slowed(run.process.pid):
            start_longest_conversion(window, run)
            subprocess.run([desktop, "drop", window.id, other], check=True, timeout=60)
            if run.process.poll() is not None:
                raise Failure(f"lyrnix ended at the drop, status {run.process.returncode}")
            second = subprocess.run([lyrnix, *drives, other], env=env, capture_output=True,
                                    text=True, timeout=30)
            if os.path.exists(wav):
                raise Failure("the conversion ended before the drop and the second copy: "
                              "nothing was tested")
        if second.returncode != 3 or "(it is converting a file)" not in second.stderr:
            raise Failure(f"the second copy: status {second.returncode}: "
                          f"{second.stdout + second.stderr}")
        run.expect_line("the drop refused", [DROP_REFUSED])
        wait_for_file(wav, 120)
        if wav_data_bytes(wav) != LONGEST * SECOND_BYTES:
            raise Failure(f"long.mp3.wav holds {wav_data_bytes(wav)} bytes, not {LONGEST} s")
        if run.process.poll() is not None:
            raise Failure(f"lyrnix ended during the conversion, status {run.process.returncode}")
        run.expect_line("playing on", ["long.mp3"])
        window.xdotool("key", "Escape")
        run.ends(0, timeout=30)
    if any("off the window's thread" in line for line in run.said):
        raise Failure("SDL was asked for off the window's thread")

def main():
    return under_xvfb(__doc__, 3, check, "a drop and a hand-over during a conversion were "
                      "refused, and the conversion was written whole")


if __name__ == "__main__":
    sys.exit(main())
