#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the viewer
# on FOLDER (or on the sample gallery when no folder is given).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/install-deps.sh"

build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only the viewer: the tests and benchmarks are built by ./test.sh and by hand.
cmake --build "$build" --target pictavo

viewer="$build/app/pictavo"
if [[ ! -x $viewer ]]; then
  echo "The viewer is not built yet: the libraries and tools are, but app/ has no program." >&2
  exit 3
fi
folder=${1:-"$here/samples"}
exec "$viewer" "$folder"
