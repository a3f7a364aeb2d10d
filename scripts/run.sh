#!/usr/bin/env bash
# Installs what is missing, builds Vantoro and starts it.
#   scripts/run.sh [ADDRESS]   on ADDRESS, or the default profile page
#   scripts/run.sh --sample    on the sample album site of tests/site, which
#                              runs on a free loopback port until Vantoro ends
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libssl-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev
  libtiff-dev libheif-dev ca-certificates fonts-wqy-microhei)
# The sample site is a Python program (tests/site/server.py).
if [ "${1:-}" = --sample ]; then packages+=(python3); fi
scripts/install-packages.sh "${packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTORO_BUILD_TESTS=OFF -DVANTORO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build --target vantoro -j "$(nproc)"
if [ "${1:-}" = --sample ]; then
  shift
  exec scripts/sample-run.sh build/app/vantoro "$@"
fi
exec build/app/vantoro "$@"
