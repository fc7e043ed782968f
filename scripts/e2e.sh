#!/bin/sh
# Runs the end-to-end suite (or the test files given) with a window manager inside one X display.
set -e
openbox >/dev/null 2>&1 &
WM=$!
sleep 0.5
set +e
if [ "$#" -gt 0 ]; then
  node --test --test-concurrency=1 "$@"
else
  node --test --test-concurrency=1 tests/e2e/
fi
RC=$?
kill $WM 2>/dev/null
exit $RC
