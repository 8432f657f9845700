#!/usr/bin/env bash
# Installs the Debian packages that building, testing (--tests) and packaging (--package) Quernix
# need, when any is missing.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxcb1-dev)
test_packages=(googletest libgtest-dev clang clang-format libclang-rt-dev
    libhivex-dev libhivex-bin libregf-utils xz-utils liblzma-dev libparse-win32registry-perl
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core desktop-file-utils
    at-spi2-core dbus-daemon python3 python3-dbus lintian appstream man-db bash-completion wine)
package_packages=(debhelper dpkg-dev fakeroot)

wanted=("${build_packages[@]}")
case "${1:-}" in
    --tests) wanted+=("${test_packages[@]}" "${package_packages[@]}") ;;
    --package) wanted+=("${package_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
