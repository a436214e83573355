#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what lands there: the three programs,
# the desktop entry, the icons, the metainfo and the man pages, and the validators' verdicts.
# Exits 77 (skipped) when a validator is missing.
set -euo pipefail
build=$1

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian packages desktop-file-utils and appstream;" \
         "./install-deps.sh installs them)"
    exit 77
  fi
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$stage" cmake --install "$build" >"$stage.log" 2>&1 || { cat "$stage.log"; exit 1; }
rm -f "$stage.log"
root=$stage$prefix
id=io.pictavo.Pictavo
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

for program in pictavo zorvex pictavo-registry; do
  [[ -x $root/bin/$program ]] || fail "bin/$program is not installed"
  [[ -s $root/share/man/man1/$program.1 ]] || fail "no man page for $program"
done

desktop=$root/share/applications/$id.desktop
if [[ -f $desktop ]]; then
  grep -qx 'Exec=pictavo %f' "$desktop" || fail "the desktop entry does not run 'pictavo %f'"
  grep -qx 'Categories=Graphics;Viewer;' "$desktop" || fail "the desktop entry's categories"
  # One type for every format the viewer reads.
  for type in image/bmp image/jpeg image/png image/tiff image/emf image/wmf \
              image/vnd.adobe.photoshop image/vnd.zbrush.pcx image/x-tga image/vnd.wap.wbmp; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry lacks $type"
  done
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [[ -z $out ]] || fail "desktop-file-validate: $out"
else
  fail "no desktop entry"
fi

metainfo=$root/share/metainfo/$id.metainfo.xml
if [[ -f $metainfo ]]; then
  grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo names no screenshot"
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
else
  fail "no metainfo file"
fi

icons=$root/share/icons/hicolor
[[ -s $icons/scalable/apps/$id.svg ]] || fail "no scalable icon"
# Each PNG's width and height (IHDR) are those of the folder it is in.
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$id.png
  if [[ -f $png ]]; then
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "$png is $w x $h"
  else
    fail "no $size-pixel icon"
  fi
done

[[ $failed == 0 ]] && echo "installed into DESTDIR $root: all present and valid"
exit $failed
