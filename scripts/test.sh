#!/usr/bin/env bash
# Installs what is missing, builds Vantoro with its tests and runs every test
# headless: a virtual X display and a session bus of the run's own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake make g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev \
  libcurl4-openssl-dev ca-certificates fonts-wqy-microhei \
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev \
  xvfb xauth xdotool openbox python3 python3-dbus python3-gi dbus dbus-x11 \
  imagemagick openssl curl wget util-linux nginx
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
  dbus-run-session --config-file=tests/support/session-bus.conf -- \
  ctest --test-dir build --output-on-failure -j "$(nproc)"
