#!/usr/bin/env bash
# Installs what is missing, checks the format, the main loop and the layers,
# builds Vantoro with its tests (warnings are errors), runs clang-tidy and
# every test headless on a virtual X display and a session bus of the run's
# own; then runs the tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fetch test in a build with
# ThreadSanitizer. Ends with ctest's summary of the main test run; exits
# non-zero when any step failed, after printing that step's log.
#
# Each configuration is built once, and the steps run side by side: the main
# build and its tests in front, the sanitizer builds a little behind them and
# clang-tidy, which nothing waits for, further behind, so that they take the
# cores the tests leave idle and never starve a test that measures its own
# waits.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake make g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev \
  libcurl4-openssl-dev libssl-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libtiff-dev libheif-dev ca-certificates fonts-wqy-microhei \
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-tidy clang-format \
  xvfb xauth xdotool openbox python3 python3-dbus python3-gi dbus dbus-x11 \
  imagemagick openssl curl wget util-linux nginx \
  debhelper lintian desktop-file-utils appstream python3-pyatspi at-spi2-core x11-utils \
  gir1.2-gtk-3.0
jobs=$(nproc)
logs=$(mktemp -d "${TMPDIR:-/tmp}/vantoro-test-XXXXXX")

# ctest under an X display and a session bus of its own. Xvfb picks a free
# display itself (-displayfd), so that test runs side by side, here or of
# other users of the machine, never race for one.
headless_ctest() {
  local numberFile xvfb status=0
  numberFile=$(mktemp "$logs/display-XXXXXX")
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$numberFile" 2>/dev/null &
  xvfb=$!
  while [ ! -s "$numberFile" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null; then
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$numberFile")" \
    dbus-run-session --config-file=tests/support/session-bus.conf -- \
    ctest --output-on-failure -j "$jobs" "$@" || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" || true
  return "$status"
}

configure() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_WARNINGS_AS_ERRORS=ON "${@:2}" >/dev/null
}

# The steps. Each runs in a process of its own with `set -e`, its output in
# $logs/<step>.log.
code_checks() {
  scripts/check-code.sh format
  scripts/check-code.sh loops
  scripts/check-code.sh layers
}

main_build_and_tests() {
  cmake --build build -j "$jobs"
  phase "built"
  headless_ctest --test-dir build
}

tidy() {
  nice -n 6 scripts/check-code.sh tidy build
}

sanitizer_tests() {
  nice -n 2 cmake --build build-sanitize -j "$jobs"
  phase "built"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The unit tests and the fetch test are checked for leaks too. GTK,
  # fontconfig and the web engine keep their type registries, caches and the
  # engine's connection for the life of the process and never free them, so
  # in the display tests every one would be reported as a leak: there leak
  # detection is off, and the address checks stay on.
  ASAN_OPTIONS=detect_leaks=1 headless_ctest --test-dir build-sanitize -L unit
  ASAN_OPTIONS=detect_leaks=1 headless_ctest --test-dir build-sanitize -R '^http_fetch_test$'
  ASAN_OPTIONS=detect_leaks=0 headless_ctest --test-dir build-sanitize -L 'gui|person' -LE package
}

# The fetch test's threads under ThreadSanitizer. GLib and GIO, which the
# test's servers use, are not instrumented: tests/support/tsan.supp says why
# their calls are left out.
thread_tests() {
  nice -n 2 cmake --build build-thread -j $(((jobs + 1) / 2)) --target http_fetch_test
  phase "built"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan.supp" \
    headless_ctest --test-dir build-thread -R '^http_fetch_test$'
}

# Runs a step in the background: its output in $logs/STEP.log, ending with
# the step's time and the CPU time of all its processes; pids[STEP] is the
# process to wait for.
declare -A pids
start() {
  (
    TIMEFORMAT="$1: %0R s, CPU %0U s user + %0S s system"
    (
      set -e
      time "$1"
    ) >"$logs/$1.log" 2>&1 &
    wait $!
  ) &
  pids[$1]=$!
}

# Marks the moment a step moves on, in its log.
phase() {
  echo "-- $(date +%T) $*"
}

# The lines of each ctest summary in a log: from the pass rate to the total
# time, and the failed entries after it.
ctest_summaries() {
  awk '/% tests passed/ { inSummary = 1 }
       inSummary { print }
       /^Total Test time/ { inSummary = 0; inFailures = 1; next }
       inFailures && /^(The following tests|[[:space:]]+[0-9]+ - |$)/ { print; next }
       { inFailures = 0 }' "$1"
}

configure build >"$logs/configure.log" 2>&1 || {
  cat "$logs/configure.log"
  exit 1
}
start code_checks
start main_build_and_tests
start tidy
configure build-sanitize -DVANTORO_SANITIZE=address,undefined -DVANTORO_BUILD_BENCHMARKS=OFF \
  >"$logs/configure.log" 2>&1 || {
  cat "$logs/configure.log"
  exit 1
}
start sanitizer_tests
configure build-thread -DVANTORO_SANITIZE=thread -DVANTORO_BUILD_BENCHMARKS=OFF \
  >"$logs/configure.log" 2>&1 || {
  cat "$logs/configure.log"
  exit 1
}
start thread_tests

steps=(code_checks tidy thread_tests sanitizer_tests main_build_and_tests)
failed=()
for step in "${steps[@]}"; do
  wait "${pids[$step]}" || failed+=("$step")
done
for step in "${failed[@]}"; do
  echo "======== $step failed; its whole log ($logs/$step.log): ========"
  cat "$logs/$step.log"
  echo
done
for step in "${steps[@]}"; do
  case " ${failed[*]} " in
    *" $step "*) echo "FAILED $(tail -n 1 "$logs/$step.log")" ;;
    *) echo "passed $(tail -n 1 "$logs/$step.log")" ;;
  esac
done
# The sanitizer runs' summaries, then the main run's, last.
for step in sanitizer_tests thread_tests main_build_and_tests; do
  echo
  echo "======== $step ========"
  ctest_summaries "$logs/$step.log"
done
[ ${#failed[@]} -eq 0 ] || exit 1
rm -rf "$logs"
