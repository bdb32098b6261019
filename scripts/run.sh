#!/usr/bin/env bash
# Builds Quenlark and runs it on a data directory of its own (default: ./quenlark-data).
# Without a display it runs headless; extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
# Only the programs (the window comes with quenlark), not the tests and benchmarks.
cmake --build --preset release --target quenlark quencom1 Quenlark_SHAGenerator

data_dir="${QUENLARK_DATA:-$PWD/quenlark-data}"
mkdir -p "$data_dir"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build-release/bin/quenlark --data-dir "$data_dir" "$@"
else
  echo "No display: running headless on $data_dir (Ctrl+C stops it)"
  exec build-release/bin/quenlark --headless --data-dir "$data_dir" "$@"
fi
