#!/usr/bin/env bash
# Builds the web page into OUT (index.html, lyrnix.js, lyrnix.wasm: the whole
# page) from a wasm build in BUILD, whose libraries scripts/wasm-libs.sh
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
cp "$build/page/lyrnix.js" "$build/page/lyrnix.wasm" "$out/"
# The page knows the program's size to show its loading's progress.
sed "s/@WASM_BYTES@/$(stat -c %s "$out/lyrnix.wasm")/" "$here/web/index.html" >"$out/index.html"
echo "The page is in $out: make serve-web serves it."
