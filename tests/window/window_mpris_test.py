#!/usr/bin/env python3
"""The window on the desktop's session bus, driven by a real MPRIS client.

Under a virtual X display, with a private session bus of its own
(dbus-daemon) and Debian's playerctl, a window plays a folder of two songs,
the first with lame's ID3v2 tag and cover:

- `playerctl -p lyrnix metadata` shows the tag's title, artist and album,
  and mpris:artUrl names the cover written to the user's cache, byte for byte
  the picture ffmpeg finds in the file; the window's title is
  "Title – Artist - Lyrnix";
- `playerctl status` says Playing; `play-pause` pauses (status Paused) and
  resumes, and the recording holds the pause as a run of silence;
- `playerctl volume` reads the phone's volume step (2 of 4: 0.5), and
  setting 0.75 presses the volume key up once;
- `playerctl next` goes to the second song (named by its file), and the media
  key XF86AudioNext pressed on the window goes on to the first again;
- MPRIS Quit closes the window, which exits 0.

    window_mpris_test.py LYRNIX FIXTURES

Exits 77 (skipped) when Xvfb, xdotool, import, dbus-daemon or playerctl is missing.
"""

import glob
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwindow import Failure, Run, Window, under_xvfb, window_env  # noqa: E402

NAME = "Hidden One \u2013 Lyrnix Band"


class Bus:
    """A session bus of the test's own."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise Failure("dbus-daemon gave no address")

    def close(self):
        self.daemon.terminate()
        self.daemon.wait(timeout=10)


def playerctl(env, *args):
    return subprocess.run(["playerctl", "-p", "lyrnix", *args], capture_output=True, text=True,
                          env=env, timeout=10).stdout.strip()


def wait_until(what, test, timeout=10):
    end = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(what)
        time.sleep(0.1)


def longest_silence(path):
    """The longest run of zero samples in a 16-bit mono WAV, in seconds; read
    while it is being written, up to its end (its header is told the length
    only when it is closed)."""
    with open(path, "rb") as f:
        data = f.read()
    at, rate, samples = 12, 16000, b""
    while at + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[at:at + 8])
        if kind == b"fmt ":
            rate = struct.unpack("<I", data[at + 12:at + 16])[0]
        if kind == b"data":
            samples = data[at + 8:]
            break
        at += 8 + size + (size & 1)
    longest = run = 0
    for (value,) in struct.iter_unpack("<h", samples[: len(samples) // 2 * 2]):
        run = run + 1 if value == 0 else 0
        longest = max(longest, run)
    return longest / rate


def check(lyrnix, fixtures, tmp):
    home = os.path.join(tmp, "home")
    music = os.path.join(home, "Music")
    os.makedirs(music)
    # The tagged song made long enough to pause in: its tag and frames, then
    # another song's frames.
    with open(os.path.join(fixtures, "tagged-cover.mp3"), "rb") as f:
        tagged = f.read()
    with open(os.path.join(fixtures, "len-10.5s-44k-cbr128.mp3"), "rb") as f:
        long_song = f.read()
    with open(os.path.join(music, "01 tagged.mp3"), "wb") as f:
        f.write(tagged + long_song * 2)
    with open(os.path.join(music, "02 plain.mp3"), "wb") as f:
        f.write(long_song * 2)
    cover = os.path.join(tmp, "cover.jpg")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                    os.path.join(fixtures, "tagged-cover.mp3"), "-an", "-c:v", "copy", cover],
                   check=True, timeout=30)
    record = os.path.join(tmp, "played.wav")
    bus = Bus()
    env = window_env()
    for name in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    env.update(HOME=home, DBUS_SESSION_BUS_ADDRESS=bus.address)
    run = Run([lyrnix, "--record", record, music], env)
    try:
        window = Window(run.process.pid)
        wait_until("playerctl does not see the window playing",
                   lambda: playerctl(env, "status") == "Playing")
        meta = playerctl(env, "metadata", "--format",
                         "{{title}}|{{artist}}|{{album}}|{{mpris:artUrl}}").split("|")
        if meta[:3] != ["Hidden One", "Lyrnix Band", "Fixture Album"]:
            raise Failure(f"metadata {meta}")
        written = glob.glob(os.path.join(home, ".cache", "lyrnix", "covers", "*.jpg"))
        if len(written) != 1 or meta[3] != "file://" + written[0]:
            raise Failure(f"mpris:artUrl {meta[3]!r}, covers written {written}")
        with open(written[0], "rb") as a, open(cover, "rb") as b:
            if a.read() != b.read():
                raise Failure("the cover written is not the tag's picture")
        window.wait_for(f"the window's title is not {NAME!r}",
                        lambda w: w.title() == NAME + " - Lyrnix")

        playerctl(env, "play-pause")
        wait_until("play-pause does not pause", lambda: playerctl(env, "status") == "Paused")
        time.sleep(1.5)
        playerctl(env, "play-pause")
        wait_until("play-pause does not resume", lambda: playerctl(env, "status") == "Playing")
        # The sound reaches the loudspeaker a ring's length after the keys.
        wait_until("the recording shows no pause", lambda: longest_silence(record) >= 1.0)

        if playerctl(env, "volume") != "0.500000":
            raise Failure(f"volume {playerctl(env, 'volume')!r}, not the phone's step 2 of 4")
        playerctl(env, "volume", "0.75")
        wait_until("setting the volume does not reach the phone",
                   lambda: playerctl(env, "volume") == "0.750000")

        playerctl(env, "next")
        wait_until("next does not go to the second song",
                   lambda: playerctl(env, "metadata", "title") == "02 plain")
        window.xdotool("mousemove", window.x + window.width - 20, window.y + 20)
        window.xdotool("key", "--window", window.id, "XF86AudioNext")
        wait_until("the media key does not reach the window",
                   lambda: playerctl(env, "metadata", "title") == "Hidden One")

        subprocess.run(["dbus-send", "--session", "--dest=org.mpris.MediaPlayer2.lyrnix",
                        "--type=method_call", "/org/mpris/MediaPlayer2",
                        "org.mpris.MediaPlayer2.Quit"], env=env, check=True, timeout=10)
        if run.process.wait(timeout=20) != 0:
            raise Failure(f"lyrnix exited with {run.process.returncode}: {run.said[-5:]}")
    finally:
        if run.process.poll() is None:
            run.process.kill()
            run.process.wait()
        bus.close()


if __name__ == "__main__":
    if not shutil.which("dbus-daemon") or not shutil.which("playerctl"):
        print("SKIP: dbus-daemon or playerctl is not installed")
        sys.exit(77)
    sys.exit(under_xvfb(__doc__, 2, check, "playerctl drives the window over MPRIS"))
