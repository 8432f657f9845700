#!/usr/bin/env bash
# Builds Quernix and runs every test: the suite in a normal build, then the registry readers'
# tests and bounded fuzzing in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --tests
jobs=$(nproc)

# Every C++ file as the repository's .clang-format lays it out; a file that differs fails the run.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUERNIX_TESTS=ON -DQUERNIX_BENCHMARKS=ON >/dev/null
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs" --label-exclude fuzz

CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQUERNIX_SANITIZE=ON -DQUERNIX_FUZZERS=ON -DQUERNIX_TESTS=ON -DQUERNIX_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --label-exclude "e2e|package"
