#!/usr/bin/env bash
# Builds Quenlark and runs every test: the debug build, then the sanitizer build (ASan + UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs="$(nproc)"

echo "== layout check (clang-format)"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if [ -n "$files" ] && command -v clang-format >/dev/null; then
  # shellcheck disable=SC2086
  clang-format --dry-run --Werror $files
fi

echo "== layer check (includes only go downwards)"
scripts/check_layers.sh

# The fuzz configuration leaves Qt out: building the headless program there proves that the pipeline needs no Qt,
# and building the libFuzzer targets (clang, instrumented core) keeps them from rotting. They are built, not run;
# the README shows how to run them. QL_SKIP_FUZZ_BUILD=1 skips the step on a machine without clang.
if [ "${QL_SKIP_FUZZ_BUILD:-0}" != "1" ]; then
  echo "== build without Qt: the headless program and the fuzz targets (clang)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQL_BUILD_FUZZ=ON -DQL_WITH_QT=OFF -DQL_BUILD_TESTS=OFF \
    -DQL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE="${QL_FUZZ_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build build-fuzz -j "$jobs"
fi

echo "== debug build and tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

# The package's contents and metadata are checked on the debug build's programs, which are built already; a release
# package (`cmake --preset release`, its installed programs, then cpack; see the README) has the same layout.
echo "== Debian package (cpack -G DEB from the debug build)"
rm -f build/quenlark_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/quenlark_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quenlark ./usr/bin/quenlark-desktop ./usr/bin/quencom1 ./usr/bin/Quenlark_SHAGenerator \
  ./usr/bin/quenlark-sim ./usr/bin/quenlark-label \
  ./usr/lib/systemd/system/quenlark@.service ./usr/lib/sysusers.d/quenlark.conf \
  ./usr/share/applications/quenlark.desktop ./usr/share/icons/hicolor/scalable/apps/quenlark.svg; do
  if ! grep -q " $f\$" <<<"$contents"; then
    echo "$deb lacks $f"
    exit 1
  fi
done
dpkg-deb -f "$deb" Depends | grep -q libssl3 || { echo "$deb does not depend on libssl3"; exit 1; }
dpkg-deb -I "$deb" postinst >/dev/null
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate packaging/quenlark.desktop
fi
if command -v systemd-analyze >/dev/null; then
  # verify wants the ExecStart program at its path: the unit is checked with the path of the unpacked package's binary.
  unit_root=$(mktemp -d)
  dpkg-deb -x "$deb" "$unit_root/pkg"
  sed "s#=/usr/bin/quenlark #=$unit_root/pkg/usr/bin/quenlark #" "$unit_root/pkg/usr/lib/systemd/system/quenlark@.service" \
    >"$unit_root/quenlark@.service"
  SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$unit_root/quenlark@.service"
  rm -rf "$unit_root"
fi

if [ "${QL_SKIP_ASAN:-0}" != "1" ]; then
  echo "== sanitizer build and tests"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
