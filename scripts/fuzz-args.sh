#!/usr/bin/env bash
# Builds the argument-decoding fuzz target with clang's libFuzzer and runs it for a while.
#   scripts/fuzz-args.sh [seconds]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz-args
mkdir -p "$out/corpus" "$out/gen"
node tools/gen-command-table.mjs config/commands.json "$out/gen/command_table.gen.hpp"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc -I"$out/gen" tests/fuzz/decode_args_fuzz.cpp src/lib/command_table.cpp -o "$out/decode_args_fuzz"
if ! "$out/decode_args_fuzz" -max_total_time="${1:-30}" -print_final_stats=1 -artifact_prefix="$out/" \
  "$out/corpus" tests/fuzz/args-corpus >"$out/log" 2>&1; then
  tail -n 60 "$out/log" >&2
  echo "The argument-decoding fuzz target failed; the input is in the log above." >&2
  exit 1
fi
grep -E "^(stat::number_of_executed_units|Done)" "$out/log" || tail -n 3 "$out/log"
