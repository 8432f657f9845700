#!/usr/bin/env bash
# Remakes docs/screenshot.png, the README's picture: the window on the sample registry with a
# binary value inspected, taken in a private X server with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quernix
/usr/bin/python3 tests/e2e/e2e_tests.py screenshot --program build/app/quernix \
    --out docs/screenshot.png
