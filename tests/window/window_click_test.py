#!/usr/bin/env python3
"""The phone in the window, clicked as a user clicks it.

Under a virtual X display, lyrnix plays a two-entry playlist (repeat on,
volume 0) in its window; xdotool clicks every drawn key and the test sees
what each one did: the state in the status lines (pause, stop, the next and
previous entry), the volume bars and the menus on the window's own pixels
(compared with the screens a headless run shows for the same keys), the key
under the pointer lit, a held key repeating, and the red key closing the
player. Every wait has a bound.

    window_click_test.py LYRNIX FRONT_KEYS SONG.mp3

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
"""

import os
import struct
import subprocess
import sys
import time

from xwindow import Failure, Run, Window, crop, read_png, under_xvfb, window_env

SCALE = 3
# The player's volume staircase on the phone's screen: x 112-131, y 47-65.
VOLUME_BARS = (112, 47, 20, 19)


class PhoneWindow(Window):
    """The window with the phone's keys where front_keys says they are."""

    def __init__(self, keys, pid=None):
        super().__init__(pid)
        self.keys = keys

    def point(self, name):
        x, y, w, h = self.keys[name]
        return self.x + x + w // 2, self.y + y + h // 2

    def click(self, name):
        self.xdotool("mousemove", *self.point(name), "click", "1")

    def screen(self):
        """The phone's screen in the window, taken back to 132 x 176."""
        image = self.capture()
        sx, sy, _, _ = self.keys["screen"]
        width, _, rgb = image
        out = bytearray()
        for y in range(176):
            for x in range(132):
                at = ((sy + y * SCALE + SCALE // 2) * width + sx + x * SCALE + SCALE // 2) * 3
                out += rgb[at : at + 3]
        return 132, 176, bytes(out)


def volume_bars(window):
    return crop(window.screen(), *VOLUME_BARS)


def key_pixels(window, name):
    return crop(window.capture(), *window.keys[name])


def write_settings(path, entries, loop, volume):
    data = bytes([len(entries)])
    for entry in entries:
        encoded = entry.encode() + b"\0"
        data += struct.pack("<H", len(encoded)) + encoded
    data += bytes([loop, 1, 0, volume])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def front_keys(program):
    out = subprocess.run([program, str(SCALE)], capture_output=True, text=True, check=True).stdout
    keys = {}
    for line in out.splitlines():
        name, *numbers = line.split()
        keys[name] = tuple(int(n) for n in numbers)
    return keys


def plain_front(program, keys):
    """The front as the window draws it with no key lit, from the program's own drawing."""
    width, height = keys["front"]
    rgb = subprocess.run([program, str(SCALE), "pixels"], capture_output=True, check=True).stdout
    if len(rgb) != width * height * 3:
        raise Failure("front_keys drew a front of the wrong size")
    return width, height, rgb


def reference_screens(lyrnix, tmp, drive4, env):
    """The main menu and its second row as a headless run shows them."""
    drive0 = os.path.join(tmp, "ref-drive0")
    write_settings(os.path.join(drive0, "ZBin", "mp3", "Lyrnix.dat"), ["4:\\a.mp3", "4:\\b.mp3"], 1, 0)
    menu, second = os.path.join(tmp, "menu.png"), os.path.join(tmp, "menu-second.png")
    script = f"wait 1\npress right-soft\nshot {menu}\npress down\nshot {second}\nquit\n"
    subprocess.run(
        [lyrnix, "--headless", "--quiet", "--drive", "0=" + drive0, "--drive", "4=" + drive4,
         "--script", "-"],
        input=script, text=True, check=True, timeout=60, env=env,
    )
    return read_png(menu), read_png(second)


def check(lyrnix, keys_program, song, tmp):
    env = window_env()
    drive4 = os.path.join(tmp, "drive4")
    os.makedirs(drive4)
    # A minute long each, so that no entry ends while the test clicks.
    with open(song, "rb") as f:
        minute = f.read() * 6
    for name in ("a.mp3", "b.mp3"):
        with open(os.path.join(drive4, name), "wb") as f:
            f.write(minute)
    menu, menu_second = reference_screens(lyrnix, tmp, drive4, env)

    drive0 = os.path.join(tmp, "drive0")
    settings = os.path.join(drive0, "ZBin", "mp3", "Lyrnix.dat")
    write_settings(settings, ["4:\\a.mp3", "4:\\b.mp3"], 1, 0)
    keys = front_keys(keys_program)
    front = plain_front(keys_program, keys)
    run = Run([lyrnix, "--verbose", "--scale", str(SCALE), "--drive", "0=" + drive0,
               "--drive", "4=" + drive4], env)
    with run.watched():
        window = PhoneWindow(keys)
        front_width, front_height = keys["front"]
        if (window.width, window.height) != (front_width + 240, front_height):
            raise Failure(f"the window is {window.width} x {window.height}")
        run.expect_line("start", ["a.mp3", "playing"])
        clicks(window, run, front, menu, menu_second)
        run.ends(0)
    with open(settings, "rb") as f:
        saved = f.read()
    if saved[-1] != 4:
        raise Failure(f"the saved volume is {saved[-1]}, not 4 after holding vol-up")


def clicks(window, run, front, menu, menu_second):
    # Under the pointer a key is lit; away from it, it is drawn plain again.
    plain = crop(front, *window.keys["right-soft"])
    window.wait_for("the window does not show the phone's keys",
                    lambda w: key_pixels(w, "right-soft") == plain)
    window.xdotool("mousemove", *window.point("right-soft"))
    window.wait_for("the key under the pointer is not lit",
                    lambda w: key_pixels(w, "right-soft") != plain)
    window.xdotool("mousemove", window.x + 2, window.y + 2)
    window.wait_for("the key stays lit after the pointer left",
                    lambda w: key_pixels(w, "right-soft") == plain)

    press_and_see(window, run, [("ok", "paused"), ("ok", "playing"), ("left-soft", "stopped"),
                                ("left-soft", "playing")])

    silent = volume_bars(window)
    window.click("vol-up")
    louder = window.wait_for("vol-up changes no volume bar",
                             lambda w: (bars := volume_bars(w)) != silent and bars)
    for key, bars in (("vol-down", silent), ("up", louder), ("down", silent)):
        window.click(key)
        window.wait_for(f"{key} does not change the volume as expected",
                        lambda w: volume_bars(w) == bars)

    # Held with the mouse, vol-up is drawn pressed and repeats: from 0 to the
    # top (4) in 2 s, where a single press would give 1.
    plain = crop(front, *window.keys["vol-up"])
    window.xdotool("mousemove", *window.point("vol-up"))
    lit = window.wait_for("vol-up under the pointer is not lit",
                          lambda w: (pixels := key_pixels(w, "vol-up")) != plain and pixels)
    held = time.monotonic()
    window.xdotool("mousedown", "1")
    window.wait_for("vol-up held down is not drawn pressed",
                    lambda w: key_pixels(w, "vol-up") not in (plain, lit), timeout=1.2)
    time.sleep(max(0.0, held + 2 - time.monotonic()))
    window.xdotool("mouseup", "1")
    window.wait_for("holding vol-up does not raise the volume",
                    lambda w: volume_bars(w) not in (silent, louder))

    window.click("right-soft")
    window.wait_for("right-soft does not open the main menu", lambda w: w.screen() == menu)
    window.click("down")
    window.wait_for("down does not move the menu's cursor", lambda w: w.screen() == menu_second)
    window.click("up")
    window.wait_for("up does not move the cursor back", lambda w: w.screen() == menu)
    window.click("red")
    window.wait_for("red does not leave the menu", lambda w: w.screen() != menu)

    # Played from the playlist screen (menu, "Playlist", "Hrát"), left and
    # right step through the entries.
    window.click("right-soft")
    window.wait_for("right-soft does not open the main menu", lambda w: w.screen() == menu)
    window.click("right-soft")
    window.wait_for("the playlist does not open", lambda w: w.screen() != menu)
    press_and_see(window, run, [("right-soft", "a.mp3"), ("right", "b.mp3"), ("left", "a.mp3")])
    run.drain()
    window.click("red")


def press_and_see(window, run, steps):
    """Clicks each key and waits for a status line with the word it should bring."""
    for key, word in steps:
        run.drain()
        window.click(key)
        run.expect_line(f"clicking {key}", [word, "playing" if word.endswith(".mp3") else ""])


def main():
    return under_xvfb(__doc__, 3, check, "every drawn key did what its phone key does, lit under "
                      "the pointer, repeating when held")


if __name__ == "__main__":
    sys.exit(main())
