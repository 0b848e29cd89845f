#!/usr/bin/env bash
# The installed program stands alone: installed as `make install` does into a
# DESTDIR, the tree copied elsewhere as another machine would have it, and run
# with a home of its own while the source and build folders are hidden (an
# empty file system mounted over each, in a mount namespace of the run's own,
# where the system allows it). A first run must put the built-in skin on drive
# 0:, play a song headless and show the player and the main menu exactly as
# the goldens do; its AppStream metainfo must validate; the binary must not even name the source folder (unless it
# is a sanitizer build, whose reports name source files on purpose).
#
#   installed_test.sh SOURCE_DIR BUILD_DIR SONG.mp3
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR SONG.mp3" >&2
  exit 2
fi
source=$(realpath "$1") build=$(realpath "$2") song=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  [[ -f "$tmp/out" ]] && { echo "--- lyrnix said:"; cat "$tmp/out"; }
  exit 1
}

DESTDIR="$tmp/stage" cmake --install "$build" --prefix /usr --strip >/dev/null
said=$("$source/tests/check_metainfo.sh" "$tmp/stage" "$("$tmp/stage/usr/bin/lyrnix" --version |
  awk '{print $NF}')") || fail "$said"
mkdir "$tmp/elsewhere"
cp -a "$tmp/stage/." "$tmp/elsewhere/"
rm -rf "$tmp/stage"
lyrnix=$tmp/elsewhere/usr/bin/lyrnix
[[ -x "$lyrnix" ]] || fail "no program installed in bin/"
if [[ ${LYRNIX_SOURCE_NAMES:-} != kept ]] && grep -qaF "$source" "$lyrnix"; then
  fail "the installed program names the source folder $source"
fi

# A user with a song in ~/Music (drive 4:) and no drive 0: yet.
home=$tmp/home
mkdir -p "$home/Music"
cp "$song" "$home/Music/Lyrnix Song.mp3"
cat >"$tmp/script" <<EOF
press vol-up
wait 5
shot $tmp/player.png
press right-soft
wait 0.5
shot $tmp/menu.png
quit
EOF
run=(env -i "HOME=$home" PATH=/usr/bin:/bin "$lyrnix" --headless --script "$tmp/script"
  "$home/Music/Lyrnix Song.mp3")

# Hidden: the build folder first, as it may lie inside the source folder.
hide='for dir in "$1" "$2"; do mount -t tmpfs lyrnix-hidden "$dir" || exit 90; done
[ -z "$(ls -A "$1")" ] || exit 91
shift 2; cd / && exec "$@"'
case $tmp/ in
"$source"/* | "$build"/*) can_hide=no ;;
*) can_hide=$(unshare --mount true 2>/dev/null && echo yes || echo no) ;;
esac
status=0
if [[ $can_hide == yes ]]; then
  unshare --mount sh -c "$hide" sh "$build" "$source" "${run[@]}" >"$tmp/out" 2>&1 || status=$?
  [[ $status -ne 90 && $status -ne 91 ]] || fail "could not hide the source and build folders"
  hidden="with the source and build folders hidden"
else
  (cd "$home" && "${run[@]}") >"$tmp/out" 2>&1 || status=$?
  hidden="from a copy (no mount namespace here to hide the source folder in)"
fi
[[ $status -eq 0 ]] || fail "the installed program exited with status $status"

skin=$home/.local/share/lyrnix/0/ZBin/mp3
for picture in main.png play.png pause.png menu.png; do
  cmp -s "$skin/$picture" "$source/assets/skin/$picture" ||
    fail "drive 0: did not get the default $picture"
done
for shot in player menu; do
  cmp -s "$tmp/$shot.png" "$source/tests/golden/$shot.png" ||
    fail "the $shot screen differs from tests/golden/$shot.png"
done
echo "PASS: the installed program played a song $hidden, with its own skin"
