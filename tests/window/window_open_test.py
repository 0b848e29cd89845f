#!/usr/bin/env python3
"""The window as a desktop opens it: from the icon with nothing to play,
with files and folders dropped onto it, and with a second copy on the same
drive 0 that hands its files over.

Under a virtual X display, as a user with a home folder of their own:

- started with no file and an empty playlist, the window opens and the
  phone's screen says where to drop files (drawn by the window);
- a dropped text file named .mp3 is refused on that screen, with a line;
- a dropped folder plays its MP3 files in name order, one after the other;
- a file dropped while playing that is no MP3 leaves the phone playing and
  shows a note beside it;
- after a playlist edit in the window (an entry deleted with its keys), a
  second copy given two files hands them over and exits 0, and the first
  plays them;
- three files dropped at once all join the playlist;
- a second copy given 1200 missing files hands over the first 1000, says
  so, and exits 2; the first copy says once that 1000 were not opened;
- a second copy that finds the first stopped gives up (exit 3), and when
  the first goes on its file is never opened;
- when the first copy closes, the saved playlist holds every edit;
- a window started on a file that is no MP3 shows why, and exits 2;
- a copy killed with SIGKILL leaves drive 0 usable at once.

The window's pixels are checked where they must differ, and kept as PNGs in
$LYRNIX_WINDOW_SHOTS when that names a folder, for a person to look at.

    window_open_test.py LYRNIX X_DESKTOP FRONT_KEYS FIXTURES

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_click_test import Failure, PhoneWindow, Run, crop, front_keys  # noqa: E402
from xwindow import under_xvfb  # noqa: E402

SCALE = 3
# The foot of the side panel, where a note stands over nothing else.
NOTE_HEIGHT = 120
MESSAGE_BACKGROUND = bytes([0x14, 0x18, 0x1C])


class Window(PhoneWindow):
    """The window of one lyrnix process, with the desktop's drops onto it."""

    def __init__(self, pid, keys, desktop):
        super().__init__(keys, pid)
        self.desktop = desktop

    def capture(self, keep=None):
        """The window's pixels; kept as PNG under `keep` in $LYRNIX_WINDOW_SHOTS."""
        shots = os.environ.get("LYRNIX_WINDOW_SHOTS")
        if keep and shots and os.path.isdir(shots):
            self.save(os.path.join(shots, keep + ".png"))
        return super().capture()

    def screen(self, keep=None):
        return crop(self.capture(keep), *self.keys["screen"])

    def note(self):
        """The foot of the panel beside the phone, where notes stand."""
        front_width, front_height = self.keys["front"]
        return crop(self.capture(), front_width, front_height - NOTE_HEIGHT,
                    self.width - front_width, NOTE_HEIGHT)

    def drop(self, *paths):
        subprocess.run([self.desktop, "drop", self.id, *paths], check=True, timeout=20)

    def close(self):
        subprocess.run([self.desktop, "close", self.id], check=True, timeout=20)


def shows_message(screen):
    """The window's own message: its background, with lighter text on it."""
    pixels = [screen[i:i + 3] for i in range(0, len(screen), 3)]
    background = sum(1 for p in pixels if p == MESSAGE_BACKGROUND)
    ink = sum(1 for p in pixels if min(p) > 0xA0)
    return background > len(pixels) // 2 and ink > 200


def said(run, text, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if any(text in line for line in run.said):
            return
        time.sleep(0.1)
    raise Failure(f"lyrnix did not say {text!r}")


def saved_playlist(path):
    with open(path, "rb") as f:
        data = f.read()
    entries, at = [], 1
    for _ in range(data[0]):
        (length,) = struct.unpack("<H", data[at:at + 2])
        entries.append(data[at + 2:at + 1 + length].decode())
        at += 2 + length
    return entries


def finish(run, what, status):
    try:
        code = run.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        run.process.kill()
        raise Failure(f"{what}: lyrnix did not exit")
    if code != status:
        raise Failure(f"{what}: lyrnix exited with status {code}, not {status}")


def check(lyrnix, desktop, keys_program, fixtures, tmp):
    home = os.path.join(tmp, "home")
    music = os.path.join(home, "Music")
    album = os.path.join(music, "Album")
    os.makedirs(album)
    # An album of a short song and a minute-long one, which plays on while the
    # test goes on; two more minute-long songs; a text file named .mp3.
    long_song = os.path.join(fixtures, "len-10.5s-44k-cbr128.mp3")
    with open(long_song, "rb") as f:
        minute = f.read() * 6
    shutil.copy(os.path.join(fixtures, "short-1s.mp3"), os.path.join(album, "01 one.mp3"))
    with open(os.path.join(album, "02 two.mp3"), "wb") as f:
        f.write(minute)
    with open(os.path.join(album, "cover.txt"), "w") as f:
        f.write("not music\n")
    for name in ("b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "late.mp3"):
        with open(os.path.join(music, name), "wb") as f:
            f.write(minute)
    notes = os.path.join(tmp, "notes.mp3")
    with open(notes, "w") as f:
        f.write("a text file, not music\n")
    settings = os.path.join(home, ".local", "share", "lyrnix", "0", "ZBin", "mp3", "Lyrnix.dat")
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_DATA_HOME", "XDG_MUSIC_DIR", "XDG_CONFIG_HOME")}
    env.update(HOME=home, SDL_AUDIODRIVER="dummy")
    # The process's own leak check would judge the desktop libraries (see
    # window_smoke_test.sh); the app's heap is still checked by the emulator.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    keys = front_keys(keys_program)

    # From the icon with nothing to play: a window that says what to do.
    run = Run([lyrnix, "--verbose", "--scale", str(SCALE)], env)
    try:
        window = Window(run.process.pid, keys, desktop)
        empty = window.wait_for("the empty window shows no message",
                                lambda w: shows_message(s := w.screen("empty")) and s)
        plain_foot = window.note()
        window.drop(notes)
        said(run, "notes.mp3 is not an MP3 file")
        refused = window.wait_for("a refused drop leaves the message as it was",
                                  lambda w: (s := w.screen("refused")) != empty and s)
        if not shows_message(refused):
            raise Failure("a refused drop took the message away")
        if any("playing" in line for line in run.said):
            raise Failure("something plays after a refused drop")

        # A folder: its MP3s in name order, each to its end, then the next.
        window.drop(album)
        run.expect_line("the dropped folder", ["01 one.mp3", "playing"])
        run.expect_line("the folder's next file", ["02 two.mp3", "playing"], timeout=15)
        if shows_message(window.screen("playing")):
            raise Failure("the message stays over the phone's screen")
        if not any("02 two.mp3" in line for line in run.said):
            raise Failure("the status lines never named the second file")

        # Not an MP3, dropped while playing: a note, and the phone plays on.
        window.wait_for("the first note does not go", lambda w: w.note() == plain_foot)
        run.drain()
        window.drop(notes)
        window.wait_for("no note beside the phone", lambda w: w.note() != plain_foot)
        window.capture("note")
        run.expect_line("after the refused drop", ["playing"])

        # An edit in the window: the playlist's first entry deleted with its
        # keys (menu, "Playlist", "Smazat", back twice to the player).
        for key in ("right-soft", "ok", "left-soft", "red", "red"):
            window.click(key)
            time.sleep(0.3)
        # A second copy with two files hands them over and exits at once.
        second = subprocess.run([lyrnix, os.path.join(music, "b.mp3"), os.path.join(music, "c.mp3")],
                                env=env, capture_output=True, text=True, timeout=30)
        if second.returncode != 0 or "handed" not in second.stdout:
            raise Failure(f"the second copy: status {second.returncode}: "
                          f"{second.stdout + second.stderr}")
        run.expect_line("the handed files", ["b.mp3", "playing"])

        # Several files dropped at once: none of them is lost.
        window.drop(*(os.path.join(music, name) for name in ("d.mp3", "e.mp3", "f.mp3")))
        run.expect_line("the dropped files", ["d.mp3", "playing"])

        # More files than a hand-over holds, none of them there: cut, and
        # said once by each copy.
        missing = [os.path.join(tmp, f"missing-{i:04}.mp3") for i in range(1200)]
        second = subprocess.run([lyrnix, *missing], env=env, capture_output=True, text=True,
                                timeout=30)
        if (second.returncode != 2 or "only the first 1000 of the 1200 files" not in second.stderr
                or "none of the files was opened" not in second.stderr):
            raise Failure(f"the copy with missing files: status {second.returncode}: "
                          f"{second.stdout + second.stderr}")
        said(run, "1000 files were not opened: no such file: " + missing[0])
        if sum("no such file" in line for line in run.said) != 1:
            raise Failure("the first copy did not say the missing files once")

        # The first copy stopped: the second gives up, and its file is never
        # opened once the first goes on. A third copy, given nothing, is
        # answered only after the first has looked at what came before it.
        os.kill(run.process.pid, signal.SIGSTOP)
        try:
            second = subprocess.run([lyrnix, os.path.join(music, "late.mp3")], env=env,
                                    capture_output=True, text=True, timeout=30)
        finally:
            os.kill(run.process.pid, signal.SIGCONT)
        if second.returncode != 3 or "is in use by another copy" not in second.stderr:
            raise Failure(f"the copy that found the first stopped: status {second.returncode}: "
                          f"{second.stdout + second.stderr}")
        third = subprocess.run([lyrnix], env=env, capture_output=True, text=True, timeout=30)
        if third.returncode != 0 or "to the front" not in third.stdout:
            raise Failure(f"the copy with nothing to hand over: status {third.returncode}: "
                          f"{third.stdout + third.stderr}")
        time.sleep(0.5)
        if any("late.mp3" in line for line in run.said):
            raise Failure("a hand-over whose sender gave up was opened")
        window.close()
        finish(run, "the first copy", 0)
    finally:
        if run.process.poll() is None:
            run.process.kill()
        print("--- the first copy said (last lines):\n" + "\n".join(run.said[-8:]))
    playlist = saved_playlist(settings)
    wanted = ["4:\\Album\\02 two.mp3"] + [f"4:\\{name}.mp3" for name in "bcdef"]
    if playlist != wanted:
        raise Failure(f"the saved playlist is {playlist}, not both copies' edits {wanted}")

    # A window on a file that is no MP3: the reason on the screen, exit 2.
    run = Run([lyrnix, "--scale", str(SCALE), notes], env)
    try:
        window = Window(run.process.pid, keys, desktop)
        window.wait_for("the window on a text file shows no message",
                        lambda w: shows_message(w.screen("not-mp3")))
        said(run, "notes.mp3 is not an MP3 file")
        window.close()
        finish(run, "a window on a text file", 2)
    finally:
        if run.process.poll() is None:
            run.process.kill()
        print("--- the copy on a text file said:\n" + "\n".join(run.said[-8:]))

    # A killed copy leaves drive 0 usable at once.
    run = Run([lyrnix, "--scale", str(SCALE), os.path.join(music, "b.mp3")], env)
    try:
        Window(run.process.pid, keys, desktop)
    finally:
        run.process.send_signal(signal.SIGKILL)
        run.process.wait()
        print("--- the copy to be killed said:\n" + "\n".join(run.said[-8:]))
    after = subprocess.run([lyrnix, "--headless", "--quiet", "--seconds", "1",
                            os.path.join(music, "c.mp3")],
                           env=env, capture_output=True, text=True, timeout=60)
    if after.returncode != 0:
        raise Failure(f"after a killed copy: status {after.returncode}: {after.stderr}")


def main():
    return under_xvfb(__doc__, 4, check, "the window started empty, took drops and a second "
                      "copy's files, refused what is no MP3, and a killed copy left drive 0 free")


if __name__ == "__main__":
    sys.exit(main())
