#!/usr/bin/env bash
# Makes disk images of the installation in folder $1, in folder $2: an NTFS volume filled through
# the ntfs-3g FUSE driver, laid on raw disks with an MBR and with GPT, and wrapped in every
# container Quernix reads; with folder $3, an older state of the installation, also VHD and VHDX
# differencing disks over parents that hold it. Exits 77 with the reason on standard error when
# the volume cannot be mounted here (no FUSE, not root).
set -euo pipefail
src=$1
out=$2
older=${3:+$(realpath "$3")}
support=$(dirname "$(realpath "$0")")
mib=$((1024 * 1024))
volume_mib=${QUERNIX_TEST_VOLUME_MIB:-16}
mkdir -p "$out"
cd "$out"

truncate -s $((volume_mib * mib)) empty.ntfs
mkntfs -q -F -f -L quernix empty.ntfs >/dev/null 2>&1

# An NTFS volume holding the files of folder $2, in file $1.
filled() {
    cp empty.ntfs "$1"
    mkdir -p mnt
    if ! ntfs-3g -o no_def_opts "$1" mnt 2>mount.err; then
        rm -f "$1" empty.ntfs
        echo "cannot mount an NTFS volume through FUSE here: $(tr '\n' ' ' <mount.err)" >&2
        exit 77
    fi
    trap 'umount mnt 2>/dev/null || fusermount -u mnt 2>/dev/null || true' EXIT
    cp -r --preserve=timestamps "$2"/. mnt/
    umount mnt
    trap - EXIT
    rmdir mnt
    rm -f mount.err
}
filled volume.ntfs "$src"

# A volume at 1 MiB on a disk with a partition table; GPT keeps its copy in the last MiB.
partitioned() {
    local label=$1 type=$2 disk=$3 volume=${4:-volume.ntfs}
    truncate -s $(((volume_mib + 2) * mib)) "$disk"
    printf 'label: %s\nstart=2048, size=%d, type=%s\n' "$label" $((volume_mib * 2048)) "$type" |
        sfdisk -q "$disk" >/dev/null
    dd if="$volume" of="$disk" bs=$mib seek=1 conv=notrunc status=none
}
partitioned dos 7 mbr.raw
partitioned gpt EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 gpt.raw

# Two partitions, each holding the installation.
truncate -s $(((2 * volume_mib + 2) * mib)) two.raw
printf 'label: dos\nstart=2048, size=%d, type=7\nsize=%d, type=7\n' $((volume_mib * 2048)) \
    $((volume_mib * 2048)) | sfdisk -q two.raw >/dev/null
dd if=volume.ntfs of=two.raw bs=$mib seek=1 conv=notrunc status=none
dd if=volume.ntfs of=two.raw bs=$mib seek=$((volume_mib + 1)) conv=notrunc status=none

split -b $((4 * mib)) -d -a 3 --numeric-suffixes=1 mbr.raw split.
ewfacquire -u -q -c none -S $((4 * mib)) -t disk mbr.raw >/dev/null
qemu-img convert -f raw -O vmdk mbr.raw sparse.vmdk
qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse mbr.raw split.vmdk
qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat mbr.raw flat.vmdk
qemu-img convert -f raw -O vpc mbr.raw dynamic.vhd
qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on mbr.raw fixed.vhd
qemu-img convert -f raw -O vhdx mbr.raw dynamic.vhdx
qemu-img convert -f raw -O vhdx -o subformat=fixed mbr.raw fixed.vhdx
qemu-img convert -f raw -O qcow2 gpt.raw disk.qcow2
# A qcow2 image that holds nothing of its own, read through the image it is backed by.
qemu-img create -q -f qcow2 -b disk.qcow2 -F qcow2 backed.qcow2

# Differencing disks: each parent holds the older state, each child the sectors in which the
# current one differs, so that the installation reads whole only through both; child.vhd in runs
# of 8 sectors as Windows writes them, sectors.vhd and child.vhdx sector by sector.
if [ -n "$older" ]; then
    filled older.ntfs "$older"
    partitioned dos 7 older.raw older.ntfs
    qemu-img convert -f raw -O vpc older.raw parent.vhd
    qemu-img convert -f raw -O vhdx older.raw parent.vhdx
    python3 "$support/make_differencing_disk.py" vhd parent.vhd older.raw mbr.raw child.vhd 8
    python3 "$support/make_differencing_disk.py" vhd parent.vhd older.raw mbr.raw sectors.vhd
    python3 "$support/make_differencing_disk.py" vhdx parent.vhdx older.raw mbr.raw child.vhdx
    rm older.ntfs older.raw
fi
