#!/usr/bin/env bash
# Builds the pak fuzz target (tools/PakFuzz.cpp with game/GAPAK.cpp) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs it.
#   tools/fuzz-pak.sh [SECONDS] [libFuzzer options...]      (default: 60 seconds)
# Everything goes to build-fuzz/ in the source tree: the binary, the corpus
# (seeded with a few small paks) and any crashing input (crash-*, timeout-*).
# Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
out=$root/build-fuzz
mkdir -p "$out/corpus"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fno-sanitize=vptr -I"$root/game" "$root/tools/PakFuzz.cpp" "$root/game/GAPAK.cpp" \
  $(pkg-config --cflags --libs OGRE) -o "$out/pak_fuzz"

# le32 VALUE: four little-endian bytes.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
# entry NAME OFFSET SIZE DATA: one header and its data.
entry() { printf '%s' "$1"; head -c $((64 - ${#1})) /dev/zero; le32 "$2"; le32 "$3"; printf '%s' "$4"; }

entry unit.xml 0 14 $'<a>\r\n</a>\nend' > "$out/corpus/seed-one"
{ entry Unit.XML 0 3 abc; entry unit.xml 75 4 'x;yz'; entry lines.txt 151 7 $'1\n2\n\n3'; printf 'stray'; } \
  > "$out/corpus/seed-three"
{ entry a 0 0 ''; entry cut.txt 72 100 'short'; } > "$out/corpus/seed-cut"

cd "$out"
ASAN_OPTIONS=detect_leaks=0 ./pak_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
