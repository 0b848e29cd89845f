#!/usr/bin/env python3
"""The window's side panel and title, as a user meets them.

Under a virtual X display, lyrnix plays a song in its window. The window is
titled with the song's name and carries the program's icon. Keys go through
the main menu to a conversion and back; after each step the panel beside the
phone must show exactly what panel_picture draws for the English of what the
phone's screen now says (soft keys, the row under the cursor, the
conversion's line) under the song's name. Once the conversion has ended, the panel's note says
"Saved song.mp3.wav (30 s)" and the file holds 30 seconds; a second
conversion, whose file name a folder has taken, says why nothing was saved
(and the phone's screen that nothing was written, until a key);
each note goes by itself a few seconds later, with nothing else happening.
Then, with --once, the stop key does not end a window's run (someone is at
the keys); the song's end, after play, does.
A screenshot of each step is kept in the folder LYRNIX_PANEL_SHOTS names, when
set, for a person to look at.

    window_panel_test.py LYRNIX PANEL_PICTURE SONG.mp3

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
"""

import os
import subprocess
import sys

from xwindow import (Failure, Run, Window, drives_with_song, under_xvfb, wav_data_bytes,
                     window_env)

SCALE = 3
FRONT_WIDTH, FRONT_HEIGHT = 188 * SCALE, 312 * SCALE
PANEL_WIDTH = 240
SECOND_BYTES = 32 * 256  # a second of conversion: 32 blocks

PLAYING = [("left", "Stop", "stop"), ("right", "Menu", "the main menu")]
STOPPED = [("left", "Hrát", "play"), ("right", "Menu", "the main menu")]
MENU = [("left", "Zpět", "back (in the browser: up a folder)"), ("right", "Vybrat", "choose")]
FAILED = [("right", "OK", "back to the player"),
          ("screen", "Nelze zapsat", "the file could not be written: nothing was kept")]
SETUP = [("left", "Storno", "cancel"), ("right", "Převést", "start converting"),
         ("screen", "Převeď.30 sec", "convert 30 seconds (left and right change it)")]


class Panel:
    def __init__(self, program, window, shots):
        self.program, self.window, self.shots, self.step = program, window, shots, 0

    def expected(self, meanings, note=""):
        arguments = [self.program, str(FRONT_HEIGHT), "1", "song", "song"]
        for meaning in meanings:
            arguments += meaning
        if note:
            arguments += ["note", note]
        return subprocess.run(arguments, capture_output=True, check=True, timeout=30).stdout

    def shown(self):
        width, _, rgb = self.window.capture()
        row = PANEL_WIDTH * 3
        return b"".join(rgb[(y * width + FRONT_WIDTH) * 3:(y * width + FRONT_WIDTH) * 3 + row]
                        for y in range(FRONT_HEIGHT))

    def expect(self, what, meanings, note="", timeout=10):
        picture = self.expected(meanings, note)
        try:
            self.window.wait_for(f"{what}: the panel does not show {meanings} {note!r}",
                                 lambda w: self.shown() == picture, timeout)
        finally:
            self.step += 1
            if self.shots:
                self.window.save(os.path.join(self.shots, f"{self.step:02d}-{what}.png"))


def convert(window, panel, what):
    """Main menu, the conversion item, the set-up, start."""
    window.xdotool("key", "F2")
    panel.expect(f"{what}-menu", MENU + [("cursor", "Playlist", "the playlist screen")])
    window.xdotool("key", "Down", "Down")
    panel.expect(f"{what}-cursor", MENU + [("cursor", "Převést na wave", "convert this file to WAV")])
    window.xdotool("key", "Return")
    panel.expect(f"{what}-setup", SETUP)
    window.xdotool("key", "F2")


def check(lyrnix, panel_program, song, tmp):
    # A minute long, so that it plays on while the test looks.
    drives, song_path = drives_with_song(tmp, song, "song.mp3", 6)
    shots = os.environ.get("LYRNIX_PANEL_SHOTS", "")
    run = Run([lyrnix, "--verbose", "--scale", str(SCALE), *drives, song_path], window_env())
    with run.watched():
        window = Window()
        # The title follows the phone's screen, which the app draws once launched.
        window.wait_for("the window's title is not the song's name",
                        lambda w: w.title() == "song - Lyrnix")
        icon = subprocess.run(["xprop", "-id", window.id, "_NET_WM_ICON"], capture_output=True,
                              text=True, timeout=10).stdout
        if "Icon (64 x 64)" not in icon:
            raise Failure("the window has no icon")
        panel = Panel(panel_program, window, shots)
        run.expect_line("start", ["song.mp3", "playing"])
        panel.expect("playing", PLAYING)

        convert(window, panel, "first")
        panel.expect("saved", STOPPED, "Saved song.mp3.wav (30 s)")
        wav = song_path + ".wav"
        if wav_data_bytes(wav) != 30 * SECOND_BYTES:
            raise Failure(f"song.mp3.wav holds {wav_data_bytes(wav)} bytes, not 30 seconds")
        panel.expect("note-gone", STOPPED, timeout=15)

        os.remove(wav)
        os.mkdir(wav)
        convert(window, panel, "second")
        panel.expect("not-saved", FAILED, "Nothing saved: song.mp3.wav is a folder")
        # The phone's screen says so too, until a key takes it back to the player.
        window.xdotool("key", "Escape")
        panel.expect("failure-seen", STOPPED, "Nothing saved: song.mp3.wav is a folder")
        window.xdotool("key", "Escape")
        run.ends(0)
    check_once(lyrnix, song, tmp)


def check_once(lyrnix, song, tmp):
    drive0 = os.path.join(tmp, "once-drive0")
    os.makedirs(drive0)
    run = Run([lyrnix, "--verbose", "--once", "--drive", "0=" + drive0, song], window_env())
    try:
        window = Window()
        run.expect_line("start", ["playing"])
        window.xdotool("key", "F1")
        run.expect_line("the stop key", ["stopped"])
        run.drain()
        run.expect_line("stopped for a while", ["stopped"])
        run.expect_line("stopped for a while", ["stopped"])
        if run.process.poll() is not None:
            raise Failure("the stop key ended a window's --once run")
        window.xdotool("key", "F1")
        run.expect_line("the play key", ["playing"])
        run.expect_line("the song's end", ["played once"], timeout=30)
        code = run.process.wait(timeout=15)
        if code != 0:
            raise Failure(f"lyrnix --once exited with status {code}")
    except BaseException:
        if run.process.poll() is None:
            run.process.kill()
        raise
    finally:
        run.process.wait()


def main():
    return under_xvfb(__doc__, 3, check, "the panel told the soft keys, the cursor's row, the "
                      "conversion and its outcome in English; title and icon; --once waited for "
                      "the song's end")


if __name__ == "__main__":
    sys.exit(main())
