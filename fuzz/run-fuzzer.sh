#!/usr/bin/env bash
# Runs one fuzz target for FUZZ_SECONDS (default 10) on its seed corpus.
#   run-fuzzer.sh <program> <fuzz source dir> <name> <work dir>
# Every run starts from the committed seeds: new inputs go to a fresh
# <work dir>/corpus/<name> (never into the sources), so that the time a run
# takes does not grow with what earlier runs found; a crash, leak or timeout
# is written to <work dir>/artifacts/ and fails the run.
set -euo pipefail
program=$1 source_dir=$2 name=$3 work_dir=$4
seconds=${FUZZ_SECONDS:-10}

corpus=$work_dir/corpus/$name
artifacts=$work_dir/artifacts
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"

options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096
         -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
if [ -f "$source_dir/dictionaries/$name.dict" ]; then
  options+=(-dict="$source_dir/dictionaries/$name.dict")
fi
exec "$program" "${options[@]}" "$corpus" "$source_dir/corpus/$name"
