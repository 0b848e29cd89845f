#!/usr/bin/env bash
# Builds the libraries the web page links (libmpg123, FreeType, libpng, zlib)
# for WebAssembly with Emscripten, from Debian's source packages of the
# release this machine runs. The sources come through apt-get with a private
# configuration kept in OUT/apt (a deb-src line for the machine's own Debian
# archive, the release's main suite only: the security suite does not serve
# sources there); the machine's apt configuration is not touched. Each
# library is built once into OUT/prefix and kept, by its version, for later
# runs.
#
#   wasm-libs.sh OUT
set -euo pipefail
shopt -s inherit_errexit
[[ $# -eq 1 ]] || { echo "usage: $0 OUT" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
prefix=$out/prefix
jobs=${JOBS:-2}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} # Emscripten's tools on a Node that is not Debian's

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
  local apt=$out/apt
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
  folder=$out/src/$package-$version
  if [[ ! -f $folder/.unpacked ]]; then
    get=$out/src/get-$package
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

# Each library is built once per version and flags: OUT/prefix/.built-NAME
# holds the source folder and flags it was built with. A build's output goes
# to OUT/logs/NAME.log, whose end is shown when it fails.
built() { [[ -f $prefix/.built-$1 && $(cat "$prefix/.built-$1") == "$2 $CFLAGS" ]]; }
build() {
  local name=$1 src=$2 log=$out/logs/$1.log
  built "$name" "$src" && return 0
  if ! ("build_$name" "$src" >"$log" 2>&1); then
    echo "wasm-libs: building $name failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
  echo "$src $CFLAGS" >"$prefix/.built-$name"
}

# A fresh copy of the sources to build in, for the libraries that build
# where their sources are (nothing of an earlier build's flags stays).
copy_of() {
  rm -rf "$out/build-$1"
  cp -a "$2" "$out/build-$1"
  cd "$out/build-$1"
}

# zlib: the static library and its two headers.
build_zlib() {
  copy_of zlib "$1"
  emconfigure ./configure --static --prefix="$prefix"
  emmake make -j"$jobs" libz.a
  cp libz.a "$prefix/lib/"
  cp zlib.h zconf.h "$prefix/include/"
}

# libpng, over that zlib; no tools, no tests.
build_libpng() {
  rm -rf "$out/build-libpng"
  emcmake cmake -S "$1" -B "$out/build-libpng" -DCMAKE_BUILD_TYPE=Release \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  cmake --build "$out/build-libpng" -j "$jobs" --target png_static
  cp "$out/build-libpng/libpng16.a" "$prefix/lib/libpng.a"
  cp "$1/png.h" "$1/pngconf.h" "$out/build-libpng/pnglibconf.h" "$prefix/include/"
}

# FreeType over that zlib (as Debian builds it; else it brings a zlib of its
# own); no bzip2, no PNG glyphs, no shaping library.
build_freetype() {
  rm -rf "$out/build-freetype"
  emcmake cmake -S "$1" -B "$out/build-freetype" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake --build "$out/build-freetype" -j "$jobs"
  cmake --install "$out/build-freetype"
}

# libmpg123 alone (no player, no output modules), with the portable
# floating-point decoder.
build_mpg123() {
  copy_of mpg123 "$1"
  emconfigure ./configure --host=wasm32 --with-cpu=generic_fpu --disable-shared --enable-static \
    --disable-modules --with-audio=dummy --disable-dependency-tracking --enable-network=no \
    --enable-ipv6=no --prefix="$prefix"
  emmake make -j"$jobs" src/libmpg123/libmpg123.la
  cp src/libmpg123/.libs/libmpg123.a "$prefix/lib/"
  cp src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$prefix/include/"
}

# Optimised for speed, with wasm's 128-bit vectors for the decoder's loops
# (every browser of the last years has them).
export CFLAGS="-O3 -msimd128"
mkdir -p "$prefix/lib" "$prefix/include" "$out/logs"
apt_private
zlib=$(fetch zlib) libpng=$(fetch libpng1.6) freetype=$(fetch freetype) mpg123=$(fetch mpg123)
# Two at a time: libmpg123's long configure beside the other three.
build mpg123 "$mpg123" &
mpg123_job=$!
status=0
build zlib "$zlib" && build libpng "$libpng" && build freetype "$freetype" || status=1
wait "$mpg123_job" || status=1
exit $status
