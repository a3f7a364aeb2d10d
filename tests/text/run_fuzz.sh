#!/bin/sh
# Runs the text fuzz target from the corpus in the tree, which it never
# writes to: what it finds goes to a folder of this run's own, so that every
# run starts from the same inputs. The seed comes from VANTORO_TEST_SEED, or
# a fresh one that is printed; a fixed number of runs makes a seed repeat
# the whole run.
# Usage: run_fuzz.sh FUZZER CORPUS ARTIFACT_PREFIX
set -eu
fuzzer=$1
corpus=$2
artifacts=$3
seed=${VANTORO_TEST_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "seed $seed (VANTORO_TEST_SEED=$seed repeats this run)"
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$fuzzer" -seed="$seed" -runs=400000 -max_total_time=240 -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$found" "$corpus"
