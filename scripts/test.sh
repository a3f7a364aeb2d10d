#!/usr/bin/env bash
# Installs what is missing, checks the format, builds Vantoro with its tests
# (warnings are errors), runs clang-tidy and every test headless on a virtual
# X display and a session bus of the run's own, then runs the tests again in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, and the fetch
# test in a build with ThreadSanitizer.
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

# ctest under a display and a session bus of the run's own.
headless_ctest() {
  xvfb-run -a -s "-screen 0 1600x1200x24" \
    dbus-run-session --config-file=tests/support/session-bus.conf -- \
    ctest --output-on-failure -j "$jobs" "$@"
}

scripts/check-code.sh format
scripts/check-code.sh loops
scripts/check-code.sh layers
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j "$jobs"
scripts/check-code.sh tidy build
headless_ctest --test-dir build

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_WARNINGS_AS_ERRORS=ON \
  -DVANTORO_SANITIZE=address,undefined -DVANTORO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The unit tests and the fetch test are checked for leaks too. GTK,
# fontconfig and the web engine keep their type registries, caches and the
# engine's connection for the life of the process and never free them, so in
# the display tests every one would be reported as a leak: there leak
# detection is off, and the address checks stay on.
ASAN_OPTIONS=detect_leaks=1 headless_ctest --test-dir build-sanitize -L unit
ASAN_OPTIONS=detect_leaks=1 headless_ctest --test-dir build-sanitize -R '^http_fetch_test$'
ASAN_OPTIONS=detect_leaks=0 headless_ctest --test-dir build-sanitize -L 'gui|person' -LE package

# The fetch test's threads under ThreadSanitizer. GLib and GIO, which the
# test's servers use, are not instrumented: tests/support/tsan.supp says why
# their calls are left out.
cmake -S . -B build-thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_WARNINGS_AS_ERRORS=ON \
  -DVANTORO_SANITIZE=thread -DVANTORO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-thread -j "$jobs" --target http_fetch_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan.supp" \
  headless_ctest --test-dir build-thread -R '^http_fetch_test$'
