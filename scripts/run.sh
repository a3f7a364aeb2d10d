#!/usr/bin/env bash
# Installs what is missing, builds Vantoro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh cmake make g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev \
  libcurl4-openssl-dev ca-certificates fonts-wqy-microhei
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTORO_BUILD_TESTS=OFF -DVANTORO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build --target vantoro -j "$(nproc)"
exec build/app/vantoro
