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

echo "== build without Qt (the headless program and the core tests)"
cmake -S . -B build-noqt -G Ninja -DQL_WITH_QT=OFF -DQL_WERROR=ON -DQL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-noqt -j "$jobs" --target quenlark

echo "== fuzz build (the two libFuzzer targets with clang; built only, not run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQL_BUILD_FUZZ=ON -DQL_WITH_QT=OFF -DQL_BUILD_TESTS=OFF \
  -DQL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target packet_fuzzer link_fuzzer

echo "== debug build and tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if [ "${QL_SKIP_ASAN:-0}" != "1" ]; then
  echo "== sanitizer build and tests"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
