#!/usr/bin/env bash
# Builds Quernix and starts it; arguments go to the program (sources, --user, --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUERNIX_TESTS=OFF -DQUERNIX_BENCHMARKS=OFF >/dev/null
cmake --build build-run --target quernix
exec build-run/app/quernix "$@"
