#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate and opens MP3 files with
# `lyrnix %F` (several at once); the manual page renders without a warning,
# as groff and man -l see it, and names every option and key `lyrnix --help`
# lists and the program's version.
#
#   desktop_files_test.sh LYRNIX lyrnix.desktop lyrnix.1
#
# Exits 77 (skipped) when desktop-file-validate, groff or man is missing.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 LYRNIX lyrnix.desktop lyrnix.1" >&2
  exit 2
fi
lyrnix=$1 entry=$2 page=$3
for tool in desktop-file-validate groff man; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
fail() {
  echo "FAIL: $*"
  exit 1
}

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[[ -z "$said" ]] || fail "desktop-file-validate warns: $said"
grep -qx 'Exec=lyrnix %F' "$entry" || fail "the entry does not start lyrnix on the files"
grep -qx 'MimeType=audio/mpeg;audio/mp3;' "$entry" || fail "the entry does not take MP3 files"

said=$(groff -ww -t -man -Tutf8 "$page" 2>&1 >/dev/null) || fail "groff failed: $said"
[[ -z "$said" ]] || fail "groff warns: $said"
said=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed: $said"
[[ -z "$said" ]] || fail "man -l warns: $said"

help=$("$lyrnix" --help)
for option in $(grep -o -- '--[a-z]*' <<<"$help" | sort -u); do
  grep -qF -- "${option//-/\\-}" "$page" || fail "the manual page does not describe $option"
done
for key in $(sed -n 's/^Keys: //p' <<<"$help"); do
  grep -qF -- "${key//-/\\-}" "$page" || fail "the manual page does not name the key $key"
done
version=$("$lyrnix" --version)
grep -q "^\.TH LYRNIX 1 .*\"Lyrnix ${version#lyrnix }\"" "$page" ||
  fail "the manual page is not of $version"
echo "PASS: the desktop entry is valid and the manual page renders cleanly and is complete"
