#!/bin/sh
# Runs the end-to-end suite: a window manager and the tests inside one X display.
set -e
openbox >/dev/null 2>&1 &
WM=$!
sleep 0.5
set +e
node --test --test-concurrency=1 "$@" tests/e2e/
RC=$?
kill $WM 2>/dev/null
exit $RC
