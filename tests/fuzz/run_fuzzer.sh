#!/usr/bin/env bash
# Builds the terminal input decoder's fuzzer with clang (libFuzzer, address and
# undefined-behaviour sanitizers) and runs it from the starting corpus. Arguments
# go to libFuzzer, e.g. -max_total_time=120. Exits non-zero when an input
# crashes the decoder or breaks one of its properties; that input is left in
# build/fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra -Wpedantic \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  tests/fuzz/terminal_input_fuzz.cpp console/terminal/terminal_input.cpp console/terminal/terminal_replies.cpp console/terminal/kitty_keys.cpp console/keys.cpp console/codepage.cpp \
  -o "$out/terminal_input_fuzz"

# New inputs go to the working corpus under build/; the committed seeds are only read.
# libFuzzer reports every new input; the log keeps that, the console gets the outcome.
log="$out/fuzz.log"
if "$out/terminal_input_fuzz" -artifact_prefix="$out/" -max_len=4096 -timeout=10 -print_final_stats=1 "$@" \
  "$out/corpus" tests/fuzz/corpus 2>"$log"; then
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)|DONE' "$log" || true
  echo "terminal input fuzzer: no crash and no broken property"
else
  status=$?
  tail -n 60 "$log"
  echo "terminal input fuzzer failed (status $status); the input is in $out/" >&2
  exit "$status"
fi
