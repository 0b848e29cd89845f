#!/usr/bin/env bash
# Window mode on a virtual X display: lyrnix opens its SDL window (no
# --headless), a key script opens the main menu and takes a shot, and the run
# must end clean with the shot equal to the headless main-menu golden. This
# catches a window mode that fails to start, falls back to headless, stops
# delivering keys or draws the screen differently from the headless run; and
# a display that cannot be opened must be said, not played on unseen.
#
#   window_smoke_test.sh LYRNIX SONG.mp3 GOLDEN_MENU.png
#
# Exits 77 (skipped) when Xvfb is not installed.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 LYRNIX SONG.mp3 GOLDEN_MENU.png" >&2
  exit 2
fi
lyrnix=$1 song=$2 golden=$3
own_display=$(dirname "$0")/window/own_display.sh

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The main menu shows nothing that moves with the clock, so the real-time
# clock of window mode cannot change the shot.
cat >"$tmp/script" <<EOF
wait 1
press right-soft
wait 0.5
shot $tmp/menu.png
quit
EOF

# In a sanitizer build the process's own leak check would judge the desktop
# libraries: SDL's X11 backend loads and unloads Mesa's GL driver, which leaves
# blocks that cannot even be named once it is gone. The app's heap is still
# checked by the emulator, which makes lyrnix exit 1 on a leak.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir -p "$tmp/drive0"
status=0
SDL_AUDIODRIVER=dummy "$own_display" 1024x768x24 \
  "$lyrnix" --script "$tmp/script" --drive 0="$tmp/drive0" "$song" \
  >"$tmp/out" 2>&1 || status=$?

fail() {
  echo "FAIL: $*"
  echo "--- lyrnix said:"
  cat "$tmp/out"
  exit 1
}

[[ $status -eq 0 ]] || fail "lyrnix exited with status $status"
# Without a window the same script would pass headless; that is not this test.
if grep -q "running headless" "$tmp/out"; then
  fail "the window did not open"
fi
[[ -f "$tmp/menu.png" ]] || fail "the script's shot was not written"
if ! cmp -s "$tmp/menu.png" "$golden"; then
  kept=${TMPDIR:-/tmp}/lyrnix-window-menu.png
  cp "$tmp/menu.png" "$kept"
  fail "the window's shot differs from $golden (kept as $kept)"
fi

# What `make run` does in a window, on a display too small for the scale asked
# for and without a sound device: one line for each, and the window closes by
# itself once the song has played (a hang is killed after 60 s).
status=0
SDL_AUDIODRIVER=no-such-driver timeout 60 "$own_display" 1024x768x24 \
  "$lyrnix" --once --scale 10 --drive 0="$tmp/drive0" "$song" >"$tmp/out" 2>&1 || status=$?
[[ $status -ne 124 ]] || fail "the window did not close after the song had played"
[[ $status -eq 0 ]] || fail "lyrnix --once exited with status $status"
grep -q "running headless" "$tmp/out" && fail "the window did not open"
grep -q -- "--scale 10 does not fit the 1024 x 768 display; using 2" "$tmp/out" ||
  fail "no line about the reduced scale"
grep -q "no sound device" "$tmp/out" || fail "no line about the missing sound device"
[[ $(wc -l <"$tmp/out") -eq 2 ]] || fail "more than the two lines"

# A display that cannot be opened (a stale DISPLAY, say): one line, and the
# song plays headless, not in a window of SDL's own in memory that no one sees.
status=0
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:65000 SDL_AUDIODRIVER=dummy timeout 60 \
  "$lyrnix" --drive 0="$tmp/drive0" "$song" >"$tmp/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "lyrnix on an unreachable display exited with status $status"
[[ $(cat "$tmp/out") == 'lyrnix: no display: cannot open ":65000"; running headless' ]] ||
  fail "not the one line about the unreachable display"
echo "PASS: window mode showed the main menu, unloaded clean, fitted its scale, ended by itself," \
  "and a display it could not open was said in one line"
