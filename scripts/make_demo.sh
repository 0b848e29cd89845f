#!/usr/bin/env bash
# Rebuilds assets/demo/lyrnix-demo.mp3, the song bundled with Lyrnix.
#
# The piece is synthesised by tests/fixtures/synth.py (music mode: pads, bass,
# lead, light drums, about 25 s) and encoded with lame.  The output is
# deterministic, so the committed file only changes when the piece does.
# Needs python3 and lame.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/assets/demo/lyrnix-demo.mp3
for tool in lame python3; do
  command -v "$tool" >/dev/null || { echo "make_demo: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 "$root/tests/fixtures/synth.py" music "$tmp/demo.wav" --rate 44100
# 112 kbit/s joint stereo: sounds clean for this material and keeps the
# file small enough to ship (~350 KB).
lame --quiet -m j -b 112 --resample 44.1 \
  --add-id3v2 --id3v2-only --id3v2-latin1 --tt "Lyrnix Demo" --ta "Lyrnix" \
  "$tmp/demo.wav" "$tmp/demo.mp3"
mkdir -p "$(dirname "$out")"
mv "$tmp/demo.mp3" "$out"
