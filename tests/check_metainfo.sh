#!/usr/bin/env bash
# The AppStream metainfo installed under ROOT (a DESTDIR or an unpacked
# package) is what software centres read: appstreamcli finds nothing to say
# of it, even pedantically, it names the installed desktop entry as its
# launchable, and its release is the program's version.
#
#   check_metainfo.sh ROOT VERSION
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 ROOT VERSION" >&2
  exit 2
fi
root=$1 version=$2
metainfo=$root/usr/share/metainfo/org.lyrnix.lyrnix.metainfo.xml
[[ -f $metainfo ]] || { echo "no metainfo usr/share/metainfo/org.lyrnix.lyrnix.metainfo.xml"; exit 1; }
said=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
  { echo "appstreamcli validate: $said"; exit 1; }
if grep -qE '^[EWIP]: ' <<<"$said"; then
  echo "appstreamcli validate has something to say: $said"
  exit 1
fi
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -n $launchable && -f $root/usr/share/applications/$launchable ]] ||
  { echo "the metainfo's launchable '$launchable' is not an installed desktop entry"; exit 1; }
grep -q "<release version=\"$version\"" "$metainfo" ||
  { echo "the metainfo's release is not version $version"; exit 1; }
