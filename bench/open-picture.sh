#!/usr/bin/env bash
# Opening one large JPEG in picture mode, whole process, against `djpeg` decoding the same
# file, and the peak memory of that opening. Run by hand; the tests never run it.
#
# usage: bench/open-picture.sh [JPEG] [ROUNDS]
#   JPEG    default: the 20-megapixel baseline photograph of /tmp/pictavo-photos (made by
#           ../shared/tools/make-photo-folder.sh when missing)
#   ROUNDS  alternating runs of each side (default 5)
#
# Each round runs, one after the other: `pictavo --screenshot OUT.ppm --size 1100x1300 JPEG`
# (the picture's folder, holding only that file, with the picture shown at 1:1: its first
# paint), the same on an empty folder (the idle window), and `djpeg -outfile /dev/null JPEG`.
# The opening costs the first minus the second; the screenshot is written uncompressed, so
# its own cost is the same on both sides. CPU time (user + system) is the main figure, since
# the machine is shared; wall time is given beside it. Peak memory is the largest resident
# size of the picture run minus that of the idle run, against the picture's 24-bit size.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
photos=/tmp/pictavo-photos
picture=${1:-$photos/jpeg/backgrounds_Kleiber_by_Lukas_Baubkus.jpg}
rounds=${2:-5}

if [[ ! -f $picture && $# -eq 0 ]]; then
  "$here/../shared/tools/make-photo-folder.sh" "$photos"
fi
if [[ ! -f $picture ]]; then
  echo "no such picture: $picture" >&2
  exit 1
fi
if ! command -v djpeg >/dev/null; then
  apt-get install -y -qq --no-install-recommends libjpeg-turbo-progs >/dev/null
fi

build=$here/build/release
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pictavo >/dev/null
viewer=$build/app/pictavo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/one" "$work/empty"
cp "$picture" "$work/one/picture.jpg"
export QT_QPA_PLATFORM=offscreen

# "elapsed user system maxKB" of one command, to the microsecond (time(1) gives hundredths).
measure() {
  python3 - "$@" <<'PY'
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
print(f"{time.monotonic() - start:.4f} {usage.ru_utime:.4f} {usage.ru_stime:.4f} {usage.ru_maxrss}")
PY
}

read -r width height < <(djpeg -outfile /dev/null -verbose "$work/one/picture.jpg" 2>&1 |
  sed -n 's/.*Start Of Frame.*width=\([0-9]*\), height=\([0-9]*\).*/\1 \2/p' | head -1)
bytes=$((width * height * 3))
echo "picture: $picture, ${width} x ${height}, 24-bit size $((bytes / 1024)) KB"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-28s %-28s %-20s\n' round "open (cpu s / wall s / KB)" "idle (cpu s / wall s / KB)" "djpeg (cpu s / wall s)"
: > "$work/rows"
for ((r = 1; r <= rounds; r++)); do
  read -r ow ou os om < <(measure "$viewer" --screenshot "$work/open.ppm" --size 1100x1300 "$work/one/picture.jpg")
  read -r iw iu is im < <(measure "$viewer" --screenshot "$work/idle.ppm" --size 1100x1300 "$work/empty")
  read -r dw du ds dm < <(measure djpeg -outfile /dev/null "$work/one/picture.jpg")
  oc=$(echo "$ou + $os" | bc)
  ic=$(echo "$iu + $is" | bc)
  dc=$(echo "$du + $ds" | bc)
  printf '%-6s %-28s %-28s %-20s\n' "$r" "$oc / $ow / $om" "$ic / $iw / $im" "$dc / $dw"
  echo "$oc $ow $om $ic $iw $im $dc $dw" >> "$work/rows"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v bytes="$bytes" '
  { oc += $1; ow += $2; ic += $4; iw += $5; dc += $7; dw += $8
    extra = ($3 - $6) * 1024 / bytes; if (extra > peak) peak = extra }
  END {
    printf "opening (open - idle): %.3f s cpu, %.3f s wall per run\n", (oc - ic) / NR, (ow - iw) / NR
    printf "djpeg: %.3f s cpu, %.3f s wall per run\n", dc / NR, dw / NR
    printf "ratio to djpeg: %.2f cpu, %.2f wall (target 1.5 or less)\n", (oc - ic) / dc, (ow - iw) / dw
    printf "peak memory above the idle window: %.2f x the 24-bit size, worst round (target 1.2 or less)\n", peak
  }' "$work/rows"
