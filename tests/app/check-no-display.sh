#!/bin/sh
# The viewer started where there is no display: one line that says what to do, exit 2, and
# no window-system error from below.
#   check-no-display.sh PICTAVO FOLDER
set -u
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" "$2" 2>&1 >/dev/null)
rc=$?
lines=$(printf '%s\n' "$err" | wc -l)
if [ "$rc" -ne 2 ] || [ "$lines" -ne 1 ] || ! printf '%s' "$err" | grep -q "no display"; then
  echo "expected exit 2 and one line about the display; got exit $rc and:" >&2
  printf '%s\n' "$err" >&2
  exit 1
fi
echo "ok: $err"
