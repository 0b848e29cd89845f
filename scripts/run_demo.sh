#!/usr/bin/env bash
# Plays the bundled demo song once: in a window with sound where a display
# exists, headless otherwise. The recording and a screenshot are left in OUT.
set -euo pipefail
lyrnix=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out/drive0"
cp "$here/assets/demo/lyrnix-demo.mp3" "$out/"
mode=()
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  mode=(--headless)
  echo "No display: playing the demo headless."
fi
"$lyrnix" "${mode[@]}" --once --verbose --drive 0="$out/drive0" --record "$out/demo-recording.wav" \
  --screenshot "$out/demo-screen.png" "$out/lyrnix-demo.mp3"
echo "The recording and a screenshot are in $out"
