#!/usr/bin/env bash
# Builds the Debian package of this tree: quernix_VERSION_ARCH.deb in the checkout, or in the folder
# given, for `apt install ./quernix_*.deb`.
set -euo pipefail
checkout=$(realpath "$(dirname "$0")/..")
out=$(realpath -m "${1:-$checkout}")
cd "$checkout"

jobs=${QUERNIX_JOBS:-$(nproc)}
bash scripts/deps.sh --package

# dpkg-buildpackage leaves its results beside the tree it builds, so it builds a copy of this one
# in a folder of its own; nothing is written outside it and the output folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/quernix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/quernix"
tar -c --exclude-vcs --exclude='./build*' --exclude='./obj-*' --exclude='./quernix_*' . |
    tar -x -C "$work/quernix"
if ! (cd "$work/quernix" && DEB_BUILD_OPTIONS="parallel=$jobs noddebs" \
    dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log" >&2
    exit 1
fi

mkdir -p "$out"
for deb in "$work"/quernix_*.deb; do
    cp "$deb" "$out/"
    echo "$out/$(basename "$deb") ($(stat -c %s "$deb") bytes)"
done
