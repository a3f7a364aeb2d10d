#!/usr/bin/env bash
# Runs PROGRAM on the profile page of the sample album site (tests/site),
# served on a free port of 127.0.0.1 for as long as the program runs.
#   scripts/sample-run.sh PROGRAM [ARGUMENT...]
set -euo pipefail
program=${1:?usage: sample-run.sh PROGRAM [ARGUMENT...]}
shift
cd "$(dirname "$0")/.."

# The site prints its address as its first line once it listens.
exec {siteOutput}< <(exec /usr/bin/python3 tests/site/server.py --port 0)
site=$!
trap 'kill "$site" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
if ! read -r -t 15 -u "$siteOutput" root || [[ $root != http://127.0.0.1:* ]]; then
  echo "the sample album site did not start" >&2
  exit 1
fi
echo "Sample album site: $root (member 10001's profile lists every album)"
status=0
"$program" "${root}10001/profile" "$@" || status=$?
exit "$status"
