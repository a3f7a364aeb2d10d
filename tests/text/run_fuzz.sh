#!/bin/sh
# Runs one share of the text fuzz target's runs from the corpus in the tree,
# which it never writes to: what it finds goes to a folder of this run's
# own, so that every run starts from the same inputs. The seed of share N is
# VANTORO_TEST_SEED + N, the base coming from VANTORO_TEST_SEED or a fresh
# one that is printed; a fixed number of runs makes a base repeat the run.
# Usage: run_fuzz.sh FUZZER CORPUS ARTIFACT_PREFIX SHARE RUNS
set -eu
fuzzer=$1
corpus=$2
artifacts=$3
share=$4
runs=$5
base=${VANTORO_TEST_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
echo "seed $((base + share)) (VANTORO_TEST_SEED=$base repeats this run)"
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$fuzzer" -seed="$((base + share))" -runs="$runs" -max_total_time=240 -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$found" "$corpus"
