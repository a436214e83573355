#!/bin/sh
# Time and peak memory of `zorvex decode` and of the viewer's grid on each of the small
# files that declare huge pictures (bench/hostile/make-hostile.py), one file per grid.
#
#   bench/hostile/measure.sh [BUILD_DIR] [FOLDER]
#
# BUILD_DIR defaults to build/release (targets zorvex_tool and pictavo), ZORVEX and PICTAVO
# name other binaries; FOLDER defaults to a fresh set of hostile files. The grid runs offscreen at 400x300; "above idle" subtracts the peak of the
# same grid over an empty folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
zorvex=${ZORVEX:-$build/tools/zorvex/zorvex}
pictavo=${PICTAVO:-$build/app/pictavo}
# A run still going after this many seconds is stopped and shown as taking that long.
limit=${LIMIT_SECONDS:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=${2:-$work/files}
[ -d "$folder" ] || python3 "$here/make-hostile.py" "$folder"
export QT_QPA_PLATFORM=offscreen

# Prints "seconds kilobytes" of one run.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" timeout "$limit" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

mkdir -p "$work/empty"
set -- $(measure "$pictavo" --screenshot "$work/shot.png" --size 400x300 "$work/empty")
idle=$2
printf '%-40s %7s %9s  %-10s %7s %9s\n' file bytes "decode s" "status" "grid s" "grid MB+"
for file in "$folder"/*; do
  name=$(basename "$file")
  ln -sf /dev/null "$work/out.ppm"
  set -- $(measure "$zorvex" decode "$file" "$work/out.ppm")
  decode=$1
  status=$(timeout "$limit" "$zorvex" decode "$file" "$work/out.ppm" 2>&1 |
           grep -E '^(status|no reader)' | tail -n 1 || true)
  rm -rf "$work/grid" && mkdir "$work/grid" && cp "$file" "$work/grid/"
  set -- $(measure "$pictavo" --screenshot "$work/shot.png" --size 400x300 "$work/grid")
  printf '%-40s %7s %9s  %-10s %7s %9s\n' "$name" "$(stat -c %s "$file")" "$decode" \
    "${status:-ok}" "$1" "$(( ($2 - idle) / 1024 ))"
done
