#!/usr/bin/env python3
"""The desktop's file chooser, for a window started with nothing to play.

Under a virtual X display, as a user with a home folder of their own and
zenity installed, lyrnix starts with no file and an empty playlist; the right
soft key (F2), which its screen names, opens zenity's folder chooser over the
window, driven here with xdotool as a person would: the location typed, the
folder opened and taken. The folder then plays as a drop of it would, its
songs in name order.

    window_chooser_test.py LYRNIX FIXTURES

Exits 77 (skipped) when Xvfb, xdotool, import or zenity is missing.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwindow import Failure, Run, Window, under_xvfb, window_env  # noqa: E402


# The middle of the phone's screen at the default scale (see runtime/phone_front.h),
# and a corner of it, where the window's own message shows its background.
SCREEN_MIDDLE = (3 * (28 + 132 // 2), 3 * (40 + 176 // 2))
SCREEN_CORNER = (3 * 28 + 2, 3 * 40 + 2)
MESSAGE_BACKGROUND = bytes([0x14, 0x18, 0x1C])


def shows_message(window):
    width, _, rgb = window.capture()
    at = (SCREEN_CORNER[1] * width + SCREEN_CORNER[0]) * 3
    return rgb[at:at + 3] == MESSAGE_BACKGROUND


def dialog(title):
    """The chooser's window, once it is shown."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if not found:
        raise Failure(f"no chooser {title!r}")
    return found[0]


def children(pid):
    """The processes whose parent is `pid`, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces, so read after its ')'.
        if stat.rsplit(")", 1)[1].split()[1] == str(pid):
            found.append(entry)
    return found


def wait_ended(pid, timeout=10):
    """Waits for the chooser, a child of lyrnix's, to have exited."""
    end = time.monotonic() + timeout
    while children(pid):
        if time.monotonic() > end:
            raise Failure("the chooser did not end")
        time.sleep(0.1)


def check(lyrnix, fixtures, tmp):
    home = os.path.join(tmp, "home")
    album = os.path.join(home, "Music", "Album")
    os.makedirs(album)
    with open(os.path.join(fixtures, "len-10.5s-44k-cbr128.mp3"), "rb") as f:
        song = f.read()
    for name in ("01 one.mp3", "02 two.mp3"):
        with open(os.path.join(album, name), "wb") as f:
            f.write(song * 2)
    env = window_env()
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    # No session bus, so no desktop portal: zenity is the chooser.
    env.update(HOME=home, XDG_RUNTIME_DIR=tmp)
    run = Run([lyrnix, "--verbose"], env)
    try:
        window = Window(run.process.pid)
        window.wait_for("the phone's screen does not say where to drop files", shows_message)
        window.xdotool("mousemove", window.x + SCREEN_MIDDLE[0], window.y + SCREEN_MIDDLE[1],
                       "click", "1")
        files = dialog("Open MP3 files")
        time.sleep(0.5)  # GTK maps the dialog before it takes keys
        window.xdotool("windowfocus", "--sync", files)
        window.xdotool("key", "Escape")
        wait_ended(run.process.pid)
        if any("playing" in line for line in run.said):
            raise Failure("a cancelled chooser started something")

        window.xdotool("mousemove", window.x + window.width - 20, window.y + 20)
        window.xdotool("key", "--window", window.id, "F2")
        folder = dialog("Open a folder of MP3 files")
        # The folder's name typed as its location and taken.
        time.sleep(0.5)
        window.xdotool("windowfocus", "--sync", folder)
        window.xdotool("key", "ctrl+l")
        window.xdotool("type", "--delay", "5", album)
        time.sleep(0.3)
        window.xdotool("key", "Return")
        run.expect_line("the folder chosen does not play", ["01 one.mp3", "playing"], timeout=20)
        window.wait_for("the window's title is not the first song's",
                        lambda w: w.title() == "01 one - Lyrnix")
    finally:
        if run.process.poll() is None:
            run.process.kill()
        run.process.wait()


if __name__ == "__main__":
    if not shutil.which("zenity"):
        print("SKIP: zenity is not installed")
        sys.exit(77)
    sys.exit(under_xvfb(__doc__, 2, check, "the folder chosen in zenity plays"))
