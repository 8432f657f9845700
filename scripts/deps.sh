#!/usr/bin/env bash
# Installs the Debian packages that building, testing (--tests), benchmarking (--bench) and
# packaging (--package) Quernix need, when any is missing.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxcb1-dev libre2-dev
    libtsk-dev libewf-dev libqcow-dev libvhdi-dev libvmdk-dev libvshadow-dev libbfio-dev
    libdeflate-dev zlib1g-dev)
test_packages=(googletest libgtest-dev clang clang-format libclang-rt-dev
    libhivex-dev libhivex-bin libwin-hivex-perl libregf-utils reglookup xz-utils liblzma-dev
    libparse-win32registry-perl sleuthkit clickhouse-server
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core desktop-file-utils
    at-spi2-core dbus-daemon python3 python3-dbus python3-gi lintian appstream man-db
    bash-completion wine ntfs-3g fdisk qemu-utils ewf-tools sleuthkit libvshadow-utils libvhdi-utils
    strace)
package_packages=(debhelper dpkg-dev fakeroot)
# What the benchmarks compare with: virt-win-reg, and a kernel for libguestfs's appliance.
bench_packages=(libguestfs-tools linux-image-amd64)

wanted=("${build_packages[@]}")
case "${1:-}" in
    --tests) wanted+=("${test_packages[@]}" "${package_packages[@]}") ;;
    --bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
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

# Another apt or dpkg (unattended upgrades, a software centre) may hold the package locks for a
# while: wait for it rather than fail. apt-get install waits for dpkg's lock itself; apt-get
# update does not wait for the package lists' lock, so it is tried again while that is held.
lock_wait_seconds=600
apt_options=(-o "DPkg::Lock::Timeout=$lock_wait_seconds")
update_errors=$(mktemp)
trap 'rm -f "$update_errors"' EXIT
waited=0
until "${sudo[@]}" apt-get "${apt_options[@]}" update -qq 2>"$update_errors"; do
    if ! grep -q "Could not get lock" "$update_errors" || [ "$waited" -ge "$lock_wait_seconds" ]; then
        cat "$update_errors" >&2
        exit 1
    fi
    [ "$waited" -gt 0 ] ||
        echo "Waiting (up to $lock_wait_seconds s) for the package lists' lock that another apt holds:" \
            "$(grep -m1 "Could not get lock" "$update_errors")"
    sleep 2
    waited=$((waited + 2))
done
cat "$update_errors" >&2
echo "apt-get waits up to $lock_wait_seconds s for dpkg's lock should another package manager hold it"
"${sudo[@]}" apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}"
