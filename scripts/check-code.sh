#!/usr/bin/env bash
# The code gates that need no test run.
#   scripts/check-code.sh format       every C++ file of the tree as clang-format
#                                      writes it with the tree's .clang-format
#   scripts/check-code.sh tidy BUILD   clang-tidy (.clang-tidy) over every file of
#                                      BUILD's compile database in app/, http/,
#                                      platform/, tests/ and bench/: no findings
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' |
      xargs -0 clang-format --dry-run --Werror
    ;;
  tidy)
    build=${2:?usage: check-code.sh tidy BUILD_DIR}
    # run-clang-tidy prints every file it checks; only findings matter here.
    run-clang-tidy -p "$build" -j "$(nproc)" -quiet '/(app|http|platform|tests|bench)/' \
      > "$build/clang-tidy.log" 2>&1 || {
      grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
      echo "clang-tidy found the above (whole log: $build/clang-tidy.log)" >&2
      exit 1
    }
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
