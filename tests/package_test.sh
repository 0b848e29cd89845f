#!/usr/bin/env bash
# `make deb`'s package, built by CPack from the already built program: it
# names a maintainer with an address, depends on the runtime libraries'
# packages and the fonts, holds a copyright file and a compressed manual page
# as Debian's policy asks, a valid AppStream metainfo, holds exactly the files `make install` installs
# (the same bytes), and its program runs.
#
#   package_test.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The package is built and staged in a folder of the test's own.
cpack -G DEB -B "$tmp/package" --config "$build/CPackConfig.cmake" >"$tmp/cpack.out" 2>&1 ||
  { cat "$tmp/cpack.out"; fail "cpack failed"; }
debs=("$tmp"/package/lyrnix_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no lyrnix_*.deb"
deb=${debs[0]}

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: lyrnix$' <<<"$info" || fail "the package is not called lyrnix"
maintainer=$(sed -n 's/^ Maintainer: //p' <<<"$info")
[[ $maintainer =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ && $maintainer != *@localhost\> ]] ||
  fail "the maintainer is not a name with an address: '$maintainer'"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for package in libmpg123-0 libsdl2-2.0-0 libpng16-16 libfreetype6 fonts-dejavu-core; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

DESTDIR="$tmp/installed" cmake --install "$build" --prefix /usr --strip >/dev/null
dpkg-deb -x "$deb" "$tmp/unpacked"
(cd "$tmp/installed" && find . -type f | sort) >"$tmp/installed.list"
(cd "$tmp/unpacked" && find . -type f | sort) >"$tmp/unpacked.list"
diff "$tmp/installed.list" "$tmp/unpacked.list" >"$tmp/diff" ||
  { cat "$tmp/diff"; fail "the package's files differ from make install's"; }
[[ -s "$tmp/installed.list" ]] || fail "nothing was installed"
while read -r file; do
  cmp -s "$tmp/installed/$file" "$tmp/unpacked/$file" || fail "$file differs from make install's"
done <"$tmp/installed.list"
manual=$tmp/unpacked/usr/share/man/man1/lyrnix.1
[[ -f $manual.gz && ! -e $manual ]] || fail "no compressed manual page usr/share/man/man1/lyrnix.1.gz"
gzip -t "$manual.gz" || fail "the manual page is no gzip file"
zcat "$manual.gz" | grep -q '^\.TH LYRNIX 1' || fail "the compressed manual page is no lyrnix(1)"
copyright=$tmp/unpacked/usr/share/doc/lyrnix/copyright
head -1 "$copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "no machine-readable usr/share/doc/lyrnix/copyright"
version=$("$tmp/unpacked/usr/bin/lyrnix" --version) || fail "the packaged program does not run"
said=$("$(dirname "$0")/check_metainfo.sh" "$tmp/unpacked" "${version##* }") || fail "$said"
echo "PASS: $(basename "$deb") ($version) by $maintainer depends on $depends and holds what make install does"
