#!/usr/bin/env bash
# Rewrites the screenshot goldens (tests/golden/*.png) from the current build
# and copies them to docs/ for the README. Run it only after a change meant to
# alter the screen (skin, fonts, layout), then look at every picture before
# committing it: the screenshot tests compare pixel for pixel.
#
#   tools/update_goldens.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lyrnix_tests -j 2
LYRNIX_UPDATE_GOLDENS=1 "$build/tests/lyrnix_tests" --gtest_filter='Screenshot.*' --gtest_brief=1
# Compared again, so that a golden that cannot be reproduced shows at once.
"$build/tests/lyrnix_tests" --gtest_filter='Screenshot.*' --gtest_brief=1

cp "$root/tests/golden/player.png" "$root/docs/player.png"
cp "$root/tests/golden/menu.png" "$root/docs/menu.png"
cp "$root/tests/golden/browser.png" "$root/docs/browser.png"
echo "Goldens rewritten:"
ls -l "$root"/tests/golden/*.png
