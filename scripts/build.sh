#!/usr/bin/env bash
# Configures and builds the tool and its tests with the mingw-w64 toolchain into build/, then
# installs the tool with FFmpeg, its notice and licences into dist/ (the folder a Windows user
# copies). Arguments go to the build (`--target a b`); the tool is built for dist/ either way.
# `build.sh --programs` builds every program and stops there: it needs no ffmpeg.exe, so
# scripts/test.sh runs it while FFmpeg's first build still runs.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXLO_BUILD_DIR:-$top/build}"
# GoogleTest's sources, wherever the googletest package that scripts/setup.sh installs put them.
gtest_all="$(dpkg-query -L googletest 2>/dev/null | grep '/googletest/src/gtest-all\.cc$' || true)"
if [ -z "$gtest_all" ]; then
  echo "build: GoogleTest's sources not found (package googletest; scripts/setup.sh installs it)" >&2
  exit 1
fi
gtest_all="${gtest_all%%$'\n'*}"
gtest_src="$(dirname "$(dirname "$(dirname "$gtest_all")")")"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVEXLO_GTEST_SOURCE_DIR="$gtest_src" >/dev/null
if [ "${1:-}" = --programs ]; then
  exec cmake --build "$build" -j"$(nproc)" --target vexlo_programs
fi
cmake --build "$build" -j"$(nproc)" "$@"
[ $# -eq 0 ] || cmake --build "$build" -j"$(nproc)" --target vexlo
cmake --install "$build" --component tool --prefix "$top/dist" >/dev/null
