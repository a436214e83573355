#!/usr/bin/env bash
# Records the allocations the viewer makes while filling its grid with the thumbnails of a
# photo folder, for bench/heap_bench's replay. Run by hand.
#
# usage: bench/record-grid-trace.sh [PHOTOS] [TRACE]
#   PHOTOS  a folder made by ../shared/tools/make-photo-folder.sh (its jpeg/ is used);
#           default /tmp/pictavo-photos, made when missing
#   TRACE   where the trace goes (default /tmp/pictavo-grid.trace)
# then: PICTAVO_GRID_TRACE=TRACE build/release/bench/heap_bench
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
photos=${1:-/tmp/pictavo-photos}
trace=${2:-/tmp/pictavo-grid.trace}
if [[ ! -d $photos/jpeg ]]; then
  "$here/../shared/tools/make-photo-folder.sh" "$photos"
fi
build=$here/build/release
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pictavo heap_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$photos"/jpeg/* "$work/"
QT_QPA_PLATFORM=offscreen PICTAVO_ALLOCATION_TRACE=$trace \
  "$build/app/pictavo" --screenshot "$work/shot.png" --size 1100x1300 "$work" >/dev/null
echo "$(($(stat -c %s "$trace") / 32)) operations in $trace"
