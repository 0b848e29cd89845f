#!/usr/bin/env bash
# Compiles the application alone (app/, audio/, rip/, ui/) for the phone: the
# ARM926EJ-S, size-optimised, no exceptions, no RTTI, freestanding, warnings
# as errors, with nothing but the firmware header. Makes an object per file,
# links them into one relocatable object and prints text, data and bss per
# subsystem. Fails when the object needs anything from outside but the
# firmware's operations and the compiler's own helpers (__aeabi_*: ARMv5 has
# no divide instruction).
#   phone_size.sh OUTDIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
version=$(sed -nE 's/^project\(Lyrnix VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
flags=(-mcpu=arm926ej-s -Os -fno-exceptions -fno-rtti -ffreestanding -std=c++17
  -Wall -Wextra -Werror -I "$root" -DLYRNIX_VERSION="\"$version\"")
subsystems=(app audio rip ui)

rm -rf "$out"
objects=()
for sub in "${subsystems[@]}"; do
  mkdir -p "$out/$sub"
  for src in "$root/$sub"/*.cpp; do
    obj=$out/$sub/$(basename "$src" .cpp).o
    arm-none-eabi-g++ "${flags[@]}" -c "$src" -o "$obj"
    objects+=("$obj")
  done
done
arm-none-eabi-ld -r -o "$out/lyrnix-app.o" "${objects[@]}"

# Everything the object takes from outside must be declared in the firmware
# header (C++ names are compared without their parameter lists).
declared=$(grep -oE '[A-Za-z_][A-Za-z0-9_]*' "$root/platform/firmware.h" | sort -u)
missing=$(arm-none-eabi-nm -u -C "$out/lyrnix-app.o" | sed -E 's/^ *U //; s/\(.*//' |
  grep -v '^__aeabi_' | sort -u | comm -23 - <(echo "$declared") || true)
if [[ -n $missing ]]; then
  echo "phone_size: the application needs what the firmware does not offer:" >&2
  echo "$missing" >&2
  exit 1
fi

# text, data, bss of a list of objects, added up.
sizes() { arm-none-eabi-size "$@" | awk 'NR > 1 { t += $1; d += $2; b += $3 } END { print t, d, b }'; }
row() { printf '%-12s %8s %8s %8s\n' "$@"; }
{
  echo "Application for the phone (arm-none-eabi-g++ ${flags[*]:0:5}), bytes"
  row subsystem text data bss
  for sub in "${subsystems[@]}"; do
    # shellcheck disable=SC2046  # one word per size
    row "$sub" $(sizes "$out/$sub"/*.o)
  done
  # shellcheck disable=SC2046
  row "all (ld -r)" $(sizes "$out/lyrnix-app.o")
  echo "From outside: $(arm-none-eabi-nm -u "$out/lyrnix-app.o" | grep -vc __aeabi_) firmware" \
    "symbols, $(arm-none-eabi-nm -u "$out/lyrnix-app.o" | grep -c __aeabi_) compiler helpers" \
    "($(arm-none-eabi-nm -u "$out/lyrnix-app.o" | grep -o '__aeabi_[a-z]*' | tr '\n' ' ' | sed 's/ $//'))"
} | tee "$out/size.txt"
