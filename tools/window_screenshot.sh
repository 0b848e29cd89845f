#!/usr/bin/env bash
# Takes the README's picture of the window (docs/window.png): the demo song
# playing at scale 2 on a virtual X display, the pointer on the right soft
# key. Needs Xvfb, xdotool and ImageMagick's import.
#
#   tools/window_screenshot.sh [LYRNIX]     (default: build/lyrnix)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lyrnix=$(realpath "${1:-$root/build/lyrnix}")

if [[ -z "${LYRNIX_SHOT_DISPLAY:-}" ]]; then
  LYRNIX_SHOT_DISPLAY=1 exec "$root/tests/window/own_display.sh" 1280x1024x24 "$0" "$lyrnix"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/drive0"
cp "$root/assets/demo/lyrnix-demo.mp3" "$tmp/"
SDL_AUDIODRIVER=dummy "$lyrnix" --quiet --scale 2 --seconds 12 --drive 0="$tmp/drive0" \
  "$tmp/lyrnix-demo.mp3" &
window=$(timeout 30 xdotool search --sync --name 'Lyrnix$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
read -r _ x y w h < <("$root/build/tests/front_keys" 2 | grep '^right-soft ')
xdotool mousemove $((X + x + w / 2)) $((Y + y + h / 2))
sleep 6
import -window "$window" "$root/docs/window.png"
wait
echo "Wrote docs/window.png"
