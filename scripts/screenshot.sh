#!/bin/sh
# Makes docs/main-window.png, the picture of the main window in the README, with the test
# build (automation is allowed only there) in a virtual X display with a window manager:
#   cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVALE_TEST_BUILD=ON
#   cmake --build build/test && scripts/screenshot.sh [out.png]
# It needs what ./dev.sh test installs (Xvfb, openbox, WebKitWebDriver, git, the front end's
# node modules). QUORVALE_APP names another test build.
set -e
cd "$(dirname "$0")/.."
APP=${QUORVALE_APP:-build/test/quorvale}
[ -x "$APP" ] || {
  echo "no test build at $APP (see the head of $0)" >&2
  exit 1
}
export QUORVALE_APP="$APP" ASAN_OPTIONS=detect_leaks=0
exec xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
  node scripts/screenshot.mjs "${1:-docs/main-window.png}"
  rc=$?
  kill "$wm" 2>/dev/null
  exit "$rc"' sh "$@"
