#!/usr/bin/env bash
# Makes the private sysroot of the ARM cross build: Debian's armel builds of
# the libraries in scripts/armel-packages.txt, downloaded (signed package
# lists, checked packages) and unpacked into DIR/sysroot. Nothing is installed
# on the machine and nothing is kept outside DIR: apt's armel package lists
# and the downloaded packages live in DIR/apt. A sysroot made from the same
# list is kept.
#   arm-sysroot.sh DIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
list=$here/armel-packages.txt
mkdir -p "$1"
dir=$(cd "$1" && pwd)
sysroot=$dir/sysroot
stamp=$sysroot/.packages
if [[ -f $stamp ]] && cmp -s "$stamp" "$list"; then
  exit 0
fi

mapfile -t packages < <(grep -v '^\s*\(#\|$\)' "$list")
echo "Downloading armel packages into $dir: ${packages[*]}"
apt_dir=$dir/apt
rm -rf "$apt_dir" "$sysroot"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
# apt on its own lists and cache, with armel as the only architecture: the
# machine's own package lists and dpkg's architectures stay as they are.
apt=(apt-get -q -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Architecture=armel -o APT::Architectures::=armel -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)")
"${apt[@]}" update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
(cd "$apt_dir/debs" && "${apt[@]}" download "${packages[@]}" >"$apt_dir/download.log" 2>&1) ||
  { cat "$apt_dir/download.log" >&2; exit 1; }

mkdir -p "$sysroot"
for deb in "$apt_dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done
# Links to absolute paths (libz.so -> /lib/...) would leave the sysroot.
while IFS= read -r link; do
  target=$(readlink "$link")
  [[ $target == /* ]] && ln -sfr "$sysroot$target" "$link"
done < <(find "$sysroot" -type l)
cp "$list" "$stamp"
