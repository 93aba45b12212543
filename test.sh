#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal build,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build (skip it with
# YUNLEI_SKIP_SANITIZE=1). Starts its own Xvfb when there is no display.
set -euo pipefail
YUNLEI_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$YUNLEI_ROOT/cmake/setup.sh"

yunlei_install_packages

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
export ALSOFT_DRIVERS=null

mkdir -p "$YUNLEI_ROOT/build" "$YUNLEI_ROOT/build-sanitize"
status=0

echo "== build (RelWithDebInfo)"
yunlei_build "$YUNLEI_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYUNLEI_WERROR=$werror
echo "== tests"
# Tests on the display drive real input and time real frames: they run one at a
# time after the others, so that a loaded machine does not starve them.
(cd "$YUNLEI_ROOT/build" && ctest -j8 -LE gl --output-on-failure --timeout 300) || status=1
(cd "$YUNLEI_ROOT/build" && ctest -L gl --output-on-failure --timeout 300) || status=1

if [ "${YUNLEI_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== build (ASan + UBSan)"
  yunlei_build "$YUNLEI_ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DYUNLEI_SANITIZE=ON -DYUNLEI_BENCH=OFF -DYUNLEI_WERROR=$werror
  echo "== tests under the sanitizers"
  # OGRE, Mesa and CEGUI keep process-lifetime allocations: leaks are not checked.
  # OGRE's stb image codec frees with delete[] what stb allocated with malloc.
  export ASAN_OPTIONS=detect_leaks=0:alloc_dealloc_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1
  (cd "$YUNLEI_ROOT/build-sanitize" && ctest -j8 -LE gl --output-on-failure --timeout 600) || status=1
  (cd "$YUNLEI_ROOT/build-sanitize" && ctest -L gl --output-on-failure --timeout 600) || status=1
fi

exit $status
