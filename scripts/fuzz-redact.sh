#!/usr/bin/env bash
# Builds the masking fuzz target with clang's libFuzzer and runs it for a while.
#   scripts/fuzz-redact.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -DQUORVALE_TEST_BUILD \
  -Isrc -Itests/core $(pkg-config --cflags libsodium) \
  tests/fuzz/redact_fuzz.cpp src/pty/redact.cpp $(pkg-config --libs libsodium) -o "$out/redact_fuzz"
if ! "$out/redact_fuzz" -max_total_time="${1:-60}" -timeout=20 -dict=tests/fuzz/redact.dict \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" >"$out/log" 2>&1; then
  tail -n 60 "$out/log" >&2
  echo "The masking fuzz target failed; the input is in the log above." >&2
  exit 1
fi
grep -E "^(stat::number_of_executed_units|Done)" "$out/log" || tail -n 3 "$out/log"
