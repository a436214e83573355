#!/usr/bin/env bash
# The grid on the heaps against the same program on the C library's malloc: whole-process time,
# CPU time and peak memory (resident high-water mark) of filling the grid of a folder. Run by
# hand; the tests never run it. The two sides alternate in every round.
#
# usage: bench/compare-allocators.sh [PHOTOS] [ROUNDS]
#   PHOTOS  a folder made by ../shared/tools/make-photo-folder.sh (its jpeg/ and png/ are used);
#           default /tmp/pictavo-photos
#   ROUNDS  alternating runs of each side (default 5)
#
# Each folder is run with the viewer's workers and on one processor (`taskset -c 0`), as
# `pictavo --screenshot --size 1100x1300` (every picture visible, so every thumbnail is made).
# The heaps' side is build/release; the malloc side is build/release-malloc, configured with
# PICTAVO_SYSTEM_ALLOCATOR=ON and otherwise the same.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
photos=${1:-/tmp/pictavo-photos}
rounds=${2:-5}

for side in release:OFF release-malloc:ON; do
  dir=$here/build/${side%%:*}
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_SYSTEM_ALLOCATOR="${side##*:}" >/dev/null
  nice cmake --build "$dir" --target pictavo >/dev/null
done
heaps=$here/build/release/app/pictavo
malloc=$here/build/release-malloc/app/pictavo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_CACHE_HOME=$work/cache

# Prints "wall cpu peak_kB" for one run.
measure() {
  rm -rf "$XDG_CACHE_HOME"
  /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$@" --screenshot "$work/shot.png" --size 1100x1300 \
    "$folder" >/dev/null 2>&1
  read -r wall user sys peak <"$work/time"
  echo "$wall $(echo "$user + $sys" | bc -l) $peak"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in jpeg png; do
  folder=$photos/$kind
  [[ -d $folder ]] || continue
  cat "$folder"/* >/dev/null
  for pin in workers one; do
    prefix=()
    [[ $pin == one ]] && prefix=(taskset -c 0)
    : >"$work/heaps" && : >"$work/malloc"
    for ((round = 1; round <= rounds; ++round)); do
      # The order within a round alternates too.
      if ((round % 2)); then order=(heaps malloc); else order=(malloc heaps); fi
      for side in "${order[@]}"; do
        program=$heaps
        [[ $side == malloc ]] && program=$malloc
        measure "${prefix[@]}" "$program" >>"$work/$side"
      done
      printf '%s %s round %d: heaps %s | malloc %s (wall s, cpu s, peak kB)\n' "$kind" "$pin" "$round" \
        "$(tail -1 "$work/heaps")" "$(tail -1 "$work/malloc")"
    done
    for column in 1 2 3; do
      h=$(cut -d' ' -f$column "$work/heaps" | median)
      m=$(cut -d' ' -f$column "$work/malloc" | median)
      name=$(echo "wall cpu peak" | cut -d' ' -f$column)
      printf '%s %s %s: heaps %s, malloc %s, ratio %.3f (medians of %d)\n' "$kind" "$pin" "$name" "$h" "$m" \
        "$(echo "$h / $m" | bc -l)" "$rounds"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
