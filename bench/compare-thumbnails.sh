#!/usr/bin/env bash
# Whole-process time of filling the grid with thumbnails, against vipsthumbnail making the
# same thumbnails, on a folder of large JPEG photographs. Run by hand; the tests never run it.
#
# usage: bench/compare-thumbnails.sh [PHOTOS] [ROUNDS]
#   PHOTOS  a folder made by ../shared/tools/make-photo-folder.sh (its jpeg/ is used);
#           default /tmp/pictavo-photos, made when missing
#   ROUNDS  alternating runs of each side (default 3)
#
# Scan mode: `pictavo --screenshot --size 1100x1300` on a copy of the JPEG folder (11 columns
# and 12 rows of cells: every picture is visible, so every thumbnail is rendered) against
# `vipsthumbnail -s 80x80` of the same files on one thread. Registry mode: the same screenshot
# after `pictavo-registry build` has stored the thumbnails in the folder. Shared cache: scan
# mode again with the desktop's thumbnail cache warm (filled by one run before), against
# registry mode; the cold scan-mode rounds start from an empty cache each time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
photos=${1:-/tmp/pictavo-photos}
rounds=${2:-3}

if [[ ! -d $photos/jpeg ]]; then
  "$here/../shared/tools/make-photo-folder.sh" "$photos"
fi
if ! command -v vipsthumbnail >/dev/null; then
  apt-get install -y -qq --no-install-recommends libvips-tools >/dev/null
fi

build=$here/build/release
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pictavo pictavo-registry >/dev/null
viewer=$build/app/pictavo
registry_tool=$build/tools/pictavo-registry/pictavo-registry

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scan" "$work/vips"
cp "$photos"/jpeg/*.jpg "$photos"/jpeg/*.jpeg "$work/scan/" 2>/dev/null || true
count=$(find "$work/scan" -maxdepth 1 -type f | wc -l)
if [[ $count -eq 0 ]]; then
  echo "no JPEG files in $photos/jpeg" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
# The cache of this run only, never the user's.
export XDG_CACHE_HOME=$work/cache

# Seconds (with fractions) a command takes, its output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

viewer_run() { "$viewer" --screenshot "$work/shot.png" --size 1100x1300 "$1"; }
cold_run() {
  rm -rf "$XDG_CACHE_HOME"
  viewer_run "$1"
}
vips_run() {
  rm -f "$work"/vips/*
  VIPS_CONCURRENCY=1 vipsthumbnail -s 80x80 -o "$work/vips/%s.jpg" "$work"/scan/*
}

# Warm the file cache for both sides alike.
cat "$work"/scan/* >/dev/null

pictavo_total=0
vips_total=0
for ((round = 1; round <= rounds; ++round)); do
  p=$(seconds cold_run "$work/scan")
  v=$(seconds vips_run)
  printf 'round %d: pictavo %.2f s, vipsthumbnail %.2f s\n' "$round" "$p" "$v"
  pictavo_total=$(echo "$pictavo_total + $p" | bc -l)
  vips_total=$(echo "$vips_total + $v" | bc -l)
done
printf '%d pictures, %d rounds\n' "$count" "$rounds"
printf 'scan mode:      pictavo %.1f ms per picture, vipsthumbnail %.1f ms per picture, ratio %.2f\n' \
  "$(echo "$pictavo_total * 1000 / $rounds / $count" | bc -l)" \
  "$(echo "$vips_total * 1000 / $rounds / $count" | bc -l)" \
  "$(echo "$pictavo_total / $vips_total" | bc -l)"

viewer_run "$work/scan" >/dev/null 2>&1
warm_total=0
for ((round = 1; round <= rounds; ++round)); do
  w=$(seconds viewer_run "$work/scan")
  printf 'round %d: pictavo with the shared cache warm %.2f s\n' "$round" "$w"
  warm_total=$(echo "$warm_total + $w" | bc -l)
done

"$registry_tool" build "$work/scan" >/dev/null 2>&1
registry_total=0
for ((round = 1; round <= rounds; ++round)); do
  r=$(seconds viewer_run "$work/scan")
  printf 'round %d: pictavo on the registry %.2f s\n' "$round" "$r"
  registry_total=$(echo "$registry_total + $r" | bc -l)
done
printf 'registry mode:  pictavo %.1f ms per picture, ratio to vipsthumbnail %.2f\n' \
  "$(echo "$registry_total * 1000 / $rounds / $count" | bc -l)" \
  "$(echo "$registry_total / $vips_total" | bc -l)"
printf 'shared cache:   pictavo %.1f ms per picture, ratio to registry mode %.2f (target 1.5 at most)\n' \
  "$(echo "$warm_total * 1000 / $rounds / $count" | bc -l)" \
  "$(echo "$warm_total / $registry_total" | bc -l)"
