#!/usr/bin/env bash
# Builds the web page into OUT (index.html, its script and program, service
# worker, manifest and icon, with precompressed copies: the whole page)
# from a wasm build in BUILD, whose libraries scripts/wasm-libs.sh
# makes in BUILD/libs; with --node also the command-line program for Node,
# BUILD/lyrnix.js.
#
#   web.sh BUILD OUT [--node]
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 BUILD OUT [--node]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1" "$2"
build=$(cd "$1" && pwd) out=$(cd "$2" && pwd)
targets=(lyrnix_web)
[[ ${3:-} == --node ]] && targets+=(lyrnix)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} # Emscripten's tools on a Node that is not Debian's

echo "web: the libraries for wasm (in $build/libs)"
bash "$here/scripts/wasm-libs.sh" "$build/libs"
echo "web: configuring the wasm build (in $build)"
emcmake cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DLYRNIX_WASM_PREFIX="$build/libs/prefix" >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log" >&2; exit 1; }
echo "web: compiling and linking ${targets[*]}"
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]}"
# The page's files: the program and its script named by their content, so
# that browsers and the service worker keep each build's apart; the page,
# the worker and the manifest filled in with those names; the program's
# icon; and a brotli and a gzip copy of each text and the program for the
# server to send (scripts/serve-web.py).
echo "web: the page's files, versioned and compressed (in $out)"
version=$(cat "$build/page/lyrnix.js" "$build/page/lyrnix.wasm" "$here"/web/{index.html,sw.js,manifest.webmanifest} |
  sha256sum | cut -c1-12)
js=lyrnix.$version.js wasm=lyrnix.$version.wasm
rm -f "$out"/{lyrnix.*,index.html*,sw.js*,manifest.webmanifest*,icon-*.png}
cp "$build/page/lyrnix.js" "$out/$js"
cp "$build/page/lyrnix.wasm" "$out/$wasm"
for size in 48 128 256; do
  cp "$here/assets/icons/hicolor/${size}x$size/apps/lyrnix.png" "$out/icon-$size.png"
done
cp "$here/web/manifest.webmanifest" "$out/"
sed -e "s/@WASM_BYTES@/$(stat -c %s "$out/$wasm")/" -e "s/@WASM@/$wasm/" -e "s/@JS@/$js/" \
  "$here/web/index.html" >"$out/index.html"
files="'./', '$js', '$wasm', 'manifest.webmanifest', 'icon-48.png', 'icon-128.png', 'icon-256.png'"
sed -e "s/@VERSION@/$version/" -e "s|@FILES@|$files|" "$here/web/sw.js" >"$out/sw.js"
for file in "$out"/*.{html,js,wasm,webmanifest}; do
  brotli -q 11 -f -k "$file" &
  gzip -9 -f -k "$file"
  wait
done
echo "The page is in $out: make serve-web serves it."
