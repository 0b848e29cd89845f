#!/usr/bin/env bash
# Builds the libraries the web page links (libmpg123, FreeType, libpng, zlib)
# for WebAssembly with Emscripten, from Debian's source packages of the
# release this machine runs, and gathers them in OUT/prefix. The sources come
# through apt-get with a private configuration (a deb-src line for the
# machine's own Debian archive, the release's main suite only: the security
# suite does not serve sources there); the machine's apt configuration is not
# touched.
#
# Each library is built once per source version, compiler and recipe, and
# kept outside the clone, in LYRNIX_CACHE (by default ~/.cache/lyrnix), with
# the sources and apt's lists: another clone, or CI on the same machine,
# takes them from there. Every step says what it does.
#
#   wasm-libs.sh OUT
set -euo pipefail
shopt -s inherit_errexit
[[ $# -eq 1 ]] || { echo "usage: $0 OUT" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
prefix=$out/prefix
cache=${LYRNIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lyrnix}/wasm-libs
jobs=${JOBS:-2}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} # Emscripten's tools on a Node that is not Debian's
say() { echo "wasm-libs: $*"; }

for tool in emcc emconfigure emmake emcmake apt-get dpkg-source python3; do
  command -v "$tool" >/dev/null || { echo "wasm-libs: $tool is missing (make deps-web)" >&2; exit 1; }
done

# The deb-src line: the archive and keyring of the machine's own entry for
# its release (deb822 .sources files or one-line lists).
source_line() {
  python3 - "$@" <<'EOF'
import glob, re, sys
codename = re.search(r'^VERSION_CODENAME=(\S+)', open('/etc/os-release').read(), re.M).group(1)
entries = []  # (types, uris, suites, options)
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for stanza in re.split(r'\n\s*\n', open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith('#'):
                continue
            if line[:1] in ' \t' and key:
                fields[key] += ' ' + line.strip()
            elif ':' in line:
                key, value = line.split(':', 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if fields.get('enabled', 'yes').lower() == 'no':
            continue
        entries.append((fields.get('types', '').split(), fields.get('uris', '').split(),
                        fields.get('suites', '').split(), fields.get('signed-by', '')))
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        m = re.match(r'^\s*(deb|deb-src)\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)', line)
        if m:
            signed = re.search(r'signed-by=(\S+?)[\s\]]', m.group(2) or '')
            entries.append(([m.group(1)], [m.group(3)], [m.group(4)], signed.group(1) if signed else ''))
for types, uris, suites, signed in entries:
    if codename in suites and uris:
        option = f'[signed-by={signed}] ' if signed.startswith('/') else ''
        print(f'deb-src {option}{uris[0]} {codename} main')
        sys.exit(0)
sys.exit(f'wasm-libs: no apt source for Debian {codename} on this machine')
EOF
}

# apt-get with the private configuration; its lists are refreshed once a day.
apt_private() {
  local apt=$cache/apt
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
  if [[ ! -f $apt/apt.conf ]]; then
    source_line >"$apt/sources.list"
    cat >"$apt/apt.conf" <<EOF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::State::Lists "$apt/state/lists";
Dir::Cache "$apt/cache";
Dir::State::status "/var/lib/dpkg/status";
APT::Sandbox::User "root";
Acquire::Languages "none";
EOF
  fi
  export APT_CONFIG=$apt/apt.conf
  if [[ -z $(find "$apt/state/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null) ]]; then
    say "refreshing the list of Debian's source packages"
    apt-get update -qq >/dev/null
  fi
}

# Unpacks the source package into OUT/src/NAME-VERSION (once); prints the
# folder. Each file is checked against the hash apt's signed lists give; the
# upstream tarball's own signature, which the mirror may lack, is optional.
fetch() {
  local package=$1 version folder get
  version=$(apt-cache showsrc --only-source "$package" | awk '/^Version:/ {print $2; exit}')
  [[ -n $version ]] || { echo "wasm-libs: no source package $package" >&2; exit 1; }
  folder=$cache/src/$package-$version
  if [[ ! -f $folder/.unpacked ]]; then
    say "fetching the sources of $package $version" >&2
    get=$cache/src/get-$package
    rm -rf "$folder" "$get"
    mkdir -p "$get"
    local uri name size hash
    while read -r uri name size hash; do
      if ! /usr/lib/apt/apt-helper -qq download-file "${uri//\'/}" "$get/$name" "$hash" >/dev/null 2>&1; then
        [[ $name == *.asc ]] && continue
        echo "wasm-libs: cannot download $name" >&2
        exit 1
      fi
    done < <(apt-get source --print-uris -qq --only-source "$package=$version")
    dpkg-source --no-check -x "$get"/*.dsc "$folder" >/dev/null
    rm -rf "$get"
    touch "$folder/.unpacked"
  fi
  echo "$folder"
}


# Each library goes into a folder of the cache of its own, named by its
# source folder and a hash of the compiler, the flags and its recipe (the
# function below); it is built under a temporary name and renamed when
# whole, so that a build cut short leaves nothing that looks done. A
# build's output goes to OUT/logs/NAME.log, whose end is shown when it
# fails. Then the library is copied into OUT/prefix.
compiler=$(emcc --version | sed -n 1p)
build() {
  local name=$1 src=$2 log=$out/logs/$1.log key dest started
  key=$(printf '%s\n' "$compiler" "$CFLAGS" "$(declare -f cmake_wasm "build_$name")" | sha256sum | cut -c1-12)
  dest=$cache/lib/$(basename "$src")-$key
  if [[ -f $dest/.built ]]; then
    say "$name: kept from an earlier build ($dest)"
  else
    say "$name: building from $(basename "$src") (log: $log)"
    started=$SECONDS
    rm -rf "$dest.part" "$out/build-$name"
    mkdir -p "$dest.part/lib" "$dest.part/include"
    # In the background so that the recipe stops at its first failing step.
    ("build_$name" "$src" "$dest.part" 3>&1 >"$log" 2>&1) &
    if ! wait $!; then
      echo "wasm-libs: building $name failed; the end of $log:" >&2
      tail -n 30 "$log" >&2
      return 1
    fi
    touch "$dest.part/.built"
    rm -rf "$dest"
    mv "$dest.part" "$dest"
    rm -rf "$out/build-$name"
    say "$name: built in $((SECONDS - started)) s"
  fi
  cp -a "$dest/lib" "$dest/include" "$prefix/"
}

# CMake for wasm with the flags for the build only: its probes, each a
# whole link, then link unoptimised, in a fraction of the time.
cmake_wasm() {
  local flags=$CFLAGS
  CFLAGS='' emcmake cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags -DNDEBUG" "$@"
}

# zlib: the static library and its two headers.
build_zlib() {
  cp -a "$1" "$out/build-zlib"
  cd "$out/build-zlib"
  say "zlib: configure" >&3
  emconfigure ./configure --static --prefix="$2"
  say "zlib: compile" >&3
  emmake make -j"$jobs" libz.a
  cp libz.a "$2/lib/"
  cp zlib.h zconf.h "$2/include/"
}

# libpng, over that zlib; no tools, no tests.
build_libpng() {
  say "libpng: configure (CMake)" >&3
  cmake_wasm -S "$1" -B "$out/build-libpng" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  say "libpng: compile" >&3
  cmake --build "$out/build-libpng" -j "$jobs" --target png_static
  cp "$out/build-libpng/libpng16.a" "$2/lib/libpng.a"
  cp "$1/png.h" "$1/pngconf.h" "$out/build-libpng/pnglibconf.h" "$2/include/"
}

# FreeType over that zlib (as Debian builds it; else it brings a zlib of its
# own); no bzip2, no PNG glyphs, no shaping library.
build_freetype() {
  say "freetype: configure (CMake)" >&3
  cmake_wasm -S "$1" -B "$out/build-freetype" \
    -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  say "freetype: compile" >&3
  cmake --build "$out/build-freetype" -j "$jobs"
  cmake --install "$out/build-freetype"
}

# libmpg123 alone (no player, no output library), through its CMake files,
# whose few checks take a fraction of the time of its configure script's;
# the portable floating-point decoder, with the tuning its configure script
# gives it (and Debian's native build has), so that it decodes alike.
build_mpg123() {
  local CFLAGS="-fomit-frame-pointer -funroll-all-loops -finline-functions -ffast-math $CFLAGS"
  say "mpg123: configure (CMake)" >&3
  # Its files use check_type_size without including it, which newer CMake
  # no longer does for them; and its probe cannot read the sizes out of
  # Emscripten's output, so wasm32's are given.
  echo 'include(CheckTypeSize)' >"$out/build-mpg123.cmake"
  cmake_wasm -S "$1/ports/cmake" -B "$out/build-mpg123" -DCMAKE_PROJECT_INCLUDE="$out/build-mpg123.cmake" \
    -DHAVE_SIZEOF_LONG=TRUE -DSIZEOF_LONG=4 -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 \
    -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_LIBOUT123=OFF -DNETWORK=OFF -DIPV6=OFF
  say "mpg123: compile" >&3
  cmake --build "$out/build-mpg123" -j "$jobs" --target libmpg123
  cp "$out/build-mpg123/src/libmpg123/libmpg123.a" "$2/lib/"
  cp "$out/build-mpg123/src/libmpg123/mpg123.h" "$1/src/libmpg123/fmt123.h" "$2/include/"
}

# Optimised for speed, with wasm's 128-bit vectors for the decoder's loops
# (every browser of the last years has them).
export CFLAGS="-O3 -msimd128"
mkdir -p "$prefix/lib" "$prefix/include" "$out/logs" "$cache/lib"
# One build of the cache at a time: another clone's waits, then takes what
# this one built.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "waiting for another build of the libraries (in $cache)"
  flock 9
fi
apt_private
zlib=$(fetch zlib) libpng=$(fetch libpng1.6) freetype=$(fetch freetype) mpg123=$(fetch mpg123)
# Two at a time: libmpg123 beside the other three.
build mpg123 "$mpg123" &
mpg123_job=$!
status=0
build zlib "$zlib" && build libpng "$libpng" && build freetype "$freetype" || status=1
wait "$mpg123_job" || status=1
exit $status
