#!/usr/bin/env bash
# Whole-process times of filling the grid with thumbnails, against vipsthumbnail making the
# same thumbnails, and the longest stall of the window's thread. Run by hand; the tests never
# run it. Every row comes from the same run, the sides of each comparison alternating.
#
# usage: bench/compare-thumbnails.sh [PHOTOS] [ROUNDS]
#   PHOTOS  a folder made by ../shared/tools/make-photo-folder.sh (its jpeg/ and png/ are
#           used); default /tmp/pictavo-photos, made when missing
#   ROUNDS  alternating runs of each side (default 3)
#   PICTAVO_BENCH_ONLY=jpeg or png: only that folder's row (nothing else is run)
#
# Rows:
#   JPEG folder  `pictavo --screenshot --size 1100x1300` (11 columns and 12 rows of cells:
#                every picture is visible, so every thumbnail is made) with its workers, and
#                on one processor (`taskset -c 0`: one worker beside the window's thread),
#                against `vipsthumbnail -s 80x80` of the same files on one thread
#                (VIPS_CONCURRENCY=1, also under `taskset -c 0`).
#   PNG folder   the same on the PNG files.
#   registry     a 40-cell screen (window 1020 x 540) of stored 80-pixel thumbnails, after
#                `pictavo-registry build`: the run on the registry folder minus the run on an
#                empty folder, and the time from the window's first show to the paint that
#                drew the last visible cell (PICTAVO_DEBUG=1 prints it).
#   stall        the longest time the window's thread went without getting back to its event
#                loop while the grid filled (PICTAVO_DEBUG=1 prints it), on the JPEG folder
#                and on a folder that starts with a 24-megapixel progressive JPEG.
#   shared cache scan mode of the JPEG folder with the desktop's thumbnail cache warm (filled
#                by one run before) against registry mode of the same pictures; every other
#                row starts from an empty cache.
#   open         a 20-megapixel baseline JPEG opened in picture mode to its first paint, the
#                run on its folder minus the run on an empty folder, against `djpeg -outfile
#                /dev/null` of the same file, and the peak memory of that opening above the
#                idle window against the picture's 24-bit size (bench/open-picture.sh, which
#                also runs on its own).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
photos=${1:-/tmp/pictavo-photos}
rounds=${2:-3}
only=${PICTAVO_BENCH_ONLY:-}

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
mkdir -p "$work/jpeg" "$work/png" "$work/registry" "$work/empty" "$work/stall" "$work/out"
cp "$photos"/jpeg/*.jpg "$photos"/jpeg/*.jpeg "$work/jpeg/" 2>/dev/null || true
cp "$photos"/png/*.png "$work/png/" 2>/dev/null || true
cp "$photos"/jpeg/*.jpg "$photos"/jpeg/*.jpeg "$work/registry/" 2>/dev/null || true
jpegs=$(find "$work/jpeg" -maxdepth 1 -type f | wc -l)
pngs=$(find "$work/png" -maxdepth 1 -type f | wc -l)
if [[ $jpegs -eq 0 ]]; then
  echo "no JPEG files in $photos/jpeg" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
# The cache of this run only, never the user's.
export XDG_CACHE_HOME=$work/cache

# The stall folder: a 24-megapixel progressive JPEG made from the largest photograph, first
# in the grid, and five ordinary photographs after it.
largest=$(ls -S "$work"/jpeg/* | head -1 || true)
convert=$(command -v convert-im6.q16 || command -v convert)
"$convert" "$largest" -resize '6000x4000!' -quality 92 -interlace Plane "$work/stall/a-progressive-24mp.jpg"
ordinary=("$work"/jpeg/*)
cp "${ordinary[@]:0:5}" "$work/stall/"

# Seconds (with fractions) a command takes, its output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
ratio() { echo "$1 / $2" | bc -l; }

viewer_warm() { "$viewer" --screenshot "$work/shot.png" --size 1100x1300 "$1"; }
viewer_run() { rm -rf "$XDG_CACHE_HOME"; "$viewer" --screenshot "$work/shot.png" --size 1100x1300 "$1"; }
viewer_one() { rm -rf "$XDG_CACHE_HOME"; taskset -c 0 "$viewer" --screenshot "$work/shot.png" --size 1100x1300 "$1"; }
vips_run() {
  rm -f "$work"/out/*
  VIPS_CONCURRENCY=1 taskset -c 0 vipsthumbnail -s 80x80 -o "$work/out/%s.jpg" "$1"/*
}

# Warm the file cache for every side alike.
cat "$work"/jpeg/* "$work"/png/* >/dev/null

echo "peer commands: VIPS_CONCURRENCY=1 taskset -c 0 vipsthumbnail -s 80x80 -o OUT/%s.jpg FOLDER/*;" \
  "djpeg -outfile /dev/null PICTURE"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in jpeg png; do
  [[ $kind == png && $pngs -eq 0 ]] && continue
  [[ -n $only && $kind != "$only" ]] && continue
  workers=0 one=0 vips=0
  for ((round = 1; round <= rounds; ++round)); do
    w=$(seconds viewer_run "$work/$kind")
    o=$(seconds viewer_one "$work/$kind")
    v=$(seconds vips_run "$work/$kind")
    printf '%s round %d: pictavo %.2f s, pictavo on one processor %.2f s, vipsthumbnail %.2f s\n' \
      "$kind" "$round" "$w" "$o" "$v"
    workers=$(echo "$workers + $w" | bc -l)
    one=$(echo "$one + $o" | bc -l)
    vips=$(echo "$vips + $v" | bc -l)
  done
  count=$([[ $kind == jpeg ]] && echo "$jpegs" || echo "$pngs")
  printf '%s folder (%d pictures): pictavo %.1f ms per picture (ratio %.2f), on one processor %.1f ms (ratio %.2f), vipsthumbnail one thread %.1f ms\n' \
    "$kind" "$count" \
    "$(echo "$workers * 1000 / $rounds / $count" | bc -l)" "$(ratio "$workers" "$vips")" \
    "$(echo "$one * 1000 / $rounds / $count" | bc -l)" "$(ratio "$one" "$vips")" \
    "$(echo "$vips * 1000 / $rounds / $count" | bc -l)"
done

[[ -n $only ]] && { echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"; exit 0; }
"$registry_tool" build "$work/registry" >/dev/null 2>&1
registry_run() { "$viewer" --screenshot "$work/shot.png" --size 1020x540 "$1"; }
registry=0 empty=0
for ((round = 1; round <= rounds; ++round)); do
  r=$(seconds registry_run "$work/registry")
  e=$(seconds registry_run "$work/empty")
  printf 'registry round %d: %.3f s, empty folder %.3f s\n' "$round" "$r" "$e"
  registry=$(echo "$registry + $r" | bc -l)
  empty=$(echo "$empty + $e" | bc -l)
done
printf 'registry mode: a screen of stored thumbnails %.1f ms above an empty folder\n' \
  "$(echo "($registry - $empty) * 1000 / $rounds" | bc -l)"
# From inside the program: the window's first show to the end of the paint that drew the
# last visible cell.
shown=0
for ((round = 1; round <= rounds; ++round)); do
  us=$(PICTAVO_DEBUG=1 "$viewer" --screenshot "$work/shot.png" --size 1020x540 "$work/registry" 2>&1 |
    sed -n 's/^pictavo: first screen of the grid drawn \([0-9]*\) us after the window showed.*/\1/p')
  printf 'registry round %d: screen drawn %.1f ms after the window showed\n' "$round" "$(echo "$us / 1000" | bc -l)"
  shown=$(echo "$shown + $us" | bc -l)
done
printf 'registry mode: a screen of stored thumbnails drawn %.1f ms after the window showed (PICTAVO_DEBUG)\n' \
  "$(echo "$shown / 1000 / $rounds" | bc -l)"

for folder in jpeg stall; do
  for ((round = 1; round <= rounds; ++round)); do
    rm -rf "$XDG_CACHE_HOME"
    PICTAVO_DEBUG=1 "$viewer" --screenshot "$work/shot.png" --size 1100x1300 "$work/$folder" 2>&1 |
      sed -n "s/^pictavo: grid filled in \([0-9]*\) ms.*longest stall of the window's thread \([0-9]*\) ms/stall $folder round $round: \2 ms (grid filled in \1 ms)/p"
  done
done
viewer_warm "$work/jpeg" >/dev/null 2>&1
warm=0 stored=0
for ((round = 1; round <= rounds; ++round)); do
  w=$(seconds viewer_warm "$work/jpeg")
  r=$(seconds viewer_warm "$work/registry")
  printf 'shared cache round %d: warm cache %.2f s, registry %.2f s\n' "$round" "$w" "$r"
  warm=$(echo "$warm + $w" | bc -l)
  stored=$(echo "$stored + $r" | bc -l)
done
printf 'shared cache: the JPEG folder with the cache warm %.1f ms per picture, ratio to registry mode %.2f\n' \
  "$(echo "$warm * 1000 / $rounds / $jpegs" | bc -l)" "$(ratio "$warm" "$stored")"

# The 20-megapixel open: the largest baseline photograph of the folder at about 20
# megapixels, as picture mode's own benchmark picks by default.
open_picture=$photos/jpeg/backgrounds_Kleiber_by_Lukas_Baubkus.jpg
if [[ -f $open_picture ]]; then
  "$here/bench/open-picture.sh" "$open_picture" "$rounds" | sed 's/^/open: /'
else
  echo "open: no 20-megapixel photograph at $open_picture" >&2
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
