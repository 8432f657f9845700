#!/usr/bin/env python3
"""Writes a VHD or VHDX differencing disk over a parent image, for tests: no Debian tool makes one.

    make_differencing_disk.py vhd|vhdx PARENT PARENT_RAW CHILD_RAW CHILD [RUN]

PARENT is a dynamic VHD or VHDX (as qemu-img makes it) holding the disk PARENT_RAW; CHILD gets
the sectors in which CHILD_RAW differs from PARENT_RAW, in aligned runs of RUN 512-byte sectors
(1 unless given; Windows writes runs of 8, 4 KiB), so that reading it through its parent gives
CHILD_RAW. The child names its parent by file name (VHD) or by an absolute Windows
path whose last part is the file name (VHDX), as Windows writes them, and is linked to the
parent's identifier. Sectors the child holds but does not mark as its own are filled with a
pattern that no reader honouring the sector bitmaps shows.

Laid out as Microsoft's "Virtual Hard Disk Image Format Specification" (VHD, big-endian) and
[MS-VHDX] (little-endian) describe them.
"""

import os
import struct
import sys
import time
import uuid

SECTOR = 512
UNMARKED = b"\xa5" * SECTOR


def differing_sectors(parent_raw, child_raw, size):
    """The numbers of the sectors below `size` where the two raw disks differ."""
    found = []
    with open(parent_raw, "rb") as old, open(child_raw, "rb") as new:
        for sector in range(size // SECTOR):
            a, b = old.read(SECTOR), new.read(SECTOR)
            if a.ljust(SECTOR, b"\0") != b.ljust(SECTOR, b"\0"):
                found.append(sector)
    return found


def owned_sectors(parent_raw, child_raw, size, run, per_block):
    """The sectors the child holds, by block: each aligned run of `run` with a difference."""
    owned = {}
    runs = sorted({s // run for s in differing_sectors(parent_raw, child_raw, size)})
    for sector in (s for r in runs for s in range(r * run, r * run + run)):
        owned.setdefault(sector // per_block, []).append(sector % per_block)
    return owned


def sector_data(raw, sector):
    with open(raw, "rb") as f:
        f.seek(sector * SECTOR)
        return f.read(SECTOR).ljust(SECTOR, b"\0")


def identifier(*parts):
    """A stable identifier, so that the same inputs give the same child."""
    return uuid.uuid5(uuid.NAMESPACE_OID, "/".join(str(p) for p in parts))


# --- VHD -------------------------------------------------------------------------------------

VHD_BLOCK = 2 * 1024 * 1024
VHD_EPOCH = 946684800  # 2000-01-01T00:00:00Z


def vhd_checksum(data, at):
    """One's complement of the sum of every byte but the 4-byte checksum at `at`."""
    total = sum(data[:at]) + sum(data[at + 4:])
    return (~total) & 0xFFFFFFFF


def vhd_footer(size, geometry, disk_type, unique_id, stamp):
    footer = bytearray(512)
    struct.pack_into(">8sIIQI4sI4sQQIII16sB", footer, 0, b"conectix", 2, 0x00010000, 512, stamp,
                     b"qnix", 0x00010000, b"Wi2k", size, size, geometry, disk_type, 0,
                     unique_id.bytes, 0)
    struct.pack_into(">I", footer, 64, vhd_checksum(footer, 64))
    return bytes(footer)


def write_vhd(parent, parent_raw, child_raw, child, run):
    with open(parent, "rb") as f:
        f.seek(-512, os.SEEK_END)
        footer = f.read(512)
    if footer[:8] != b"conectix":
        sys.exit(f"{parent}: no VHD footer")
    stamp, = struct.unpack_from(">I", footer, 24)
    size, = struct.unpack_from(">Q", footer, 48)
    geometry, = struct.unpack_from(">I", footer, 56)
    parent_id = footer[68:84]

    blocks = (size + VHD_BLOCK - 1) // VHD_BLOCK
    per_block = VHD_BLOCK // SECTOR
    bitmap_size = (per_block // 8 + SECTOR - 1) // SECTOR * SECTOR
    table_at = 512 + 1024
    table_size = (blocks * 4 + SECTOR - 1) // SECTOR * SECTOR
    name = os.path.basename(parent)
    locators = [
        # Absolute and relative Windows paths, UTF-16LE, each in a sector of its own.
        (b"W2ku", ("C:\\Disks\\" + name).encode("utf-16-le")),
        (b"W2ru", (".\\" + name).encode("utf-16-le")),
    ]
    locators_at = table_at + table_size
    data_at = locators_at + SECTOR * len(locators)

    marked = owned_sectors(parent_raw, child_raw, size, run, per_block)

    header = bytearray(1024)
    struct.pack_into(">8sQQIIII16sI", header, 0, b"cxsparse", 0xFFFFFFFFFFFFFFFF, table_at,
                     0x00010000, blocks, VHD_BLOCK, 0, parent_id, stamp)
    encoded_name = name.encode("utf-16-be")
    header[64:64 + len(encoded_name)] = encoded_name
    for i, (code, data) in enumerate(locators):
        # The data space counts 512-byte sectors, as the specification says.
        struct.pack_into(">4sIIIQ", header, 576 + 24 * i, code, 1, len(data), 0,
                         locators_at + SECTOR * i)
    struct.pack_into(">I", header, 36, vhd_checksum(header, 36))

    table = bytearray(b"\xff" * table_size)
    body = bytearray()
    for block in sorted(marked):
        struct.pack_into(">I", table, block * 4, (data_at + len(body)) // SECTOR)
        bitmap = bytearray(bitmap_size)
        sectors = [UNMARKED] * per_block
        for s in marked[block]:
            bitmap[s // 8] |= 0x80 >> (s % 8)  # the first sector is the highest bit
            sectors[s] = sector_data(child_raw, block * per_block + s)
        body += bitmap + b"".join(sectors)

    footer = vhd_footer(size, geometry, 4, identifier("vhd", child), int(time.time()) - VHD_EPOCH)
    with open(child, "wb") as out:
        out.write(footer + header + table)
        for _, data in locators:
            out.write(data.ljust(SECTOR, b"\0"))
        out.write(body + footer)


# --- VHDX ------------------------------------------------------------------------------------

MIB = 1024 * 1024
VHDX_BLOCK = 2 * MIB
# Payload blocks one sector bitmap block covers: 2^23 sectors of 512 bytes over the block size.
CHUNK_RATIO = (1 << 23) * SECTOR // VHDX_BLOCK

BAT_REGION = uuid.UUID("2dc27766-f623-4200-9d64-115e9bfd4a08")
METADATA_REGION = uuid.UUID("8b7ca206-4790-4b9a-b8fe-575f050f886e")
FILE_PARAMETERS = uuid.UUID("caa16737-fa36-4d43-b3b6-33f0aa44e76b")
VIRTUAL_DISK_SIZE = uuid.UUID("2fa54224-cd1b-4876-b211-5dbed83bf4b8")
VIRTUAL_DISK_ID = uuid.UUID("beca12ab-b2e6-4523-93ef-c309e000c746")
LOGICAL_SECTOR_SIZE = uuid.UUID("8141bf1d-a96f-4709-ba47-f233a8faab5f")
PHYSICAL_SECTOR_SIZE = uuid.UUID("cda348c7-445d-4471-9cc9-e9885251c556")
PARENT_LOCATOR = uuid.UUID("a8d35f2d-b30b-454d-abf7-d3d84834ab0c")
VHDX_PARENT_LOCATOR_TYPE = uuid.UUID("b04aefb7-d19e-4a81-b789-25b8e9445913")

PAYLOAD_NOT_PRESENT = 0
PAYLOAD_FULLY_PRESENT = 6
PAYLOAD_PARTIALLY_PRESENT = 7
SECTOR_BITMAP_PRESENT = 6


def crc32c(data):
    table = crc32c.table
    crc = 0xFFFFFFFF
    for byte in data:
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def _crc32c_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0x82F63B78 if c & 1 else c >> 1
        table.append(c)
    return table


crc32c.table = _crc32c_table()


def sealed(data):
    """`data` with the CRC-32C of all of it, its checksum field (at 4) zero, put there."""
    data = bytearray(data)
    struct.pack_into("<I", data, 4, 0)
    struct.pack_into("<I", data, 4, crc32c(data))
    return bytes(data)


def vhdx_parent(parent):
    """The parent's virtual disk size and the data write identifier of its current header."""
    with open(parent, "rb") as f:
        image = f.read(4 * MIB)
    if image[:8] != b"vhdxfile":
        sys.exit(f"{parent}: no VHDX file identifier")
    headers = [image[at:at + 4096] for at in (64 * 1024, 128 * 1024)]
    headers = [h for h in headers if h[:4] == b"head" and sealed(h) == h]
    if not headers:
        sys.exit(f"{parent}: no valid VHDX header")
    current = max(headers, key=lambda h: struct.unpack_from("<Q", h, 8)[0])
    data_write = uuid.UUID(bytes_le=current[32:48])
    regions = image[192 * 1024:256 * 1024]
    count, = struct.unpack_from("<I", regions, 8)
    for i in range(count):
        guid, offset, length, _ = struct.unpack_from("<16sQII", regions, 16 + 32 * i)
        if uuid.UUID(bytes_le=guid) != METADATA_REGION:
            continue
        with open(parent, "rb") as f:
            f.seek(offset)
            metadata = f.read(length)
        entries, = struct.unpack_from("<H", metadata, 10)
        for e in range(entries):
            item, at, size, _, _ = struct.unpack_from("<16sIIII", metadata, 32 + 32 * e)
            if uuid.UUID(bytes_le=item) == VIRTUAL_DISK_SIZE:
                return struct.unpack_from("<Q", metadata, at)[0], data_write
    sys.exit(f"{parent}: no virtual disk size")


def parent_locator(entries):
    header = struct.pack("<16sHH", VHDX_PARENT_LOCATOR_TYPE.bytes_le, 0, len(entries))
    table_size = len(header) + 12 * len(entries)
    table, strings = b"", b""
    for key, value in entries:
        k, v = key.encode("utf-16-le"), value.encode("utf-16-le")
        key_at = table_size + len(strings)
        strings += k
        value_at = table_size + len(strings)
        strings += v
        table += struct.pack("<IIHH", key_at, value_at, len(k), len(v))
    return header + table + strings


def write_vhdx(parent, parent_raw, child_raw, child, run):
    size, data_write = vhdx_parent(parent)
    blocks = (size + VHDX_BLOCK - 1) // VHDX_BLOCK
    chunks = (blocks + CHUNK_RATIO - 1) // CHUNK_RATIO
    per_block = VHDX_BLOCK // SECTOR
    log_at, bat_at, metadata_at, data_at = MIB, 2 * MIB, 3 * MIB, 4 * MIB
    bat_entries = chunks * (CHUNK_RATIO + 1)
    if bat_entries * 8 > MIB:
        sys.exit("the disk is too large for this generator's 1 MiB block allocation table")

    marked = owned_sectors(parent_raw, child_raw, size, run, per_block)

    out = bytearray(data_at)
    out[0:8] = b"vhdxfile"
    creator = "quernix tests".encode("utf-16-le")
    out[8:8 + len(creator)] = creator
    for sequence, at in ((1, 64 * 1024), (2, 128 * 1024)):
        header = bytearray(4096)
        # No log to replay: its identifier is zero.
        struct.pack_into("<4sIQ16s16s16sHHIQ", header, 0, b"head", 0, sequence,
                         identifier("file write", child).bytes_le,
                         identifier("data write", child).bytes_le, bytes(16), 0, 1, MIB, log_at)
        out[at:at + 4096] = sealed(header)
    regions = bytearray(64 * 1024)
    struct.pack_into("<4sIII", regions, 0, b"regi", 0, 2, 0)
    struct.pack_into("<16sQII", regions, 16, BAT_REGION.bytes_le, bat_at, MIB, 1)
    struct.pack_into("<16sQII", regions, 48, METADATA_REGION.bytes_le, metadata_at, MIB, 1)
    for at in (192 * 1024, 256 * 1024):
        out[at:at + 64 * 1024] = sealed(regions)

    # Items: (identifier, data, is virtual disk, is required).
    items = [
        (FILE_PARAMETERS, struct.pack("<II", VHDX_BLOCK, 2), False, True),  # has a parent
        (VIRTUAL_DISK_SIZE, struct.pack("<Q", size), True, True),
        (VIRTUAL_DISK_ID, identifier("disk", child).bytes_le, True, True),
        (LOGICAL_SECTOR_SIZE, struct.pack("<I", SECTOR), True, True),
        (PHYSICAL_SECTOR_SIZE, struct.pack("<I", SECTOR), True, True),
        (PARENT_LOCATOR, parent_locator([
            ("parent_linkage", "{%s}" % data_write),
            ("relative_path", ".\\" + os.path.basename(parent)),
            ("absolute_win32_path", "C:\\Disks\\" + os.path.basename(parent)),
        ]), False, True),
    ]
    metadata = bytearray(MIB)
    struct.pack_into("<8sHH", metadata, 0, b"metadata", 0, len(items))
    item_at = 64 * 1024
    for i, (guid, data, virtual, required) in enumerate(items):
        flags = (2 if virtual else 0) | (4 if required else 0)
        struct.pack_into("<16sIIII", metadata, 32 + 32 * i, guid.bytes_le, item_at, len(data),
                         flags, 0)
        metadata[item_at:item_at + len(data)] = data
        item_at += (len(data) + 7) // 8 * 8
    out[metadata_at:metadata_at + MIB] = metadata

    bat = bytearray(MIB)
    bitmaps = {chunk: bytearray(MIB) for chunk in range(chunks)}
    body = bytearray()
    for block in sorted(marked):
        own = marked[block]
        state = PAYLOAD_FULLY_PRESENT if len(own) == per_block else PAYLOAD_PARTIALLY_PRESENT
        struct.pack_into("<Q", bat, 8 * (block + block // CHUNK_RATIO),
                         (data_at + len(body)) // MIB << 20 | state)
        sectors = [UNMARKED] * per_block
        first = (block % CHUNK_RATIO) * per_block
        for s in own:
            bit = first + s
            bitmaps[block // CHUNK_RATIO][bit // 8] |= 1 << (bit % 8)  # the first is the lowest
            sectors[s] = sector_data(child_raw, block * per_block + s)
        body += b"".join(sectors)
    for chunk in range(chunks):
        if any(block // CHUNK_RATIO == chunk for block in marked):
            struct.pack_into("<Q", bat, 8 * (chunk * (CHUNK_RATIO + 1) + CHUNK_RATIO),
                             (data_at + len(body)) // MIB << 20 | SECTOR_BITMAP_PRESENT)
            body += bitmaps[chunk]
    out[bat_at:bat_at + MIB] = bat
    with open(child, "wb") as f:
        f.write(out + body)


def main():
    if len(sys.argv) not in (6, 7) or sys.argv[1] not in ("vhd", "vhdx"):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    kind, parent, parent_raw, child_raw, child = sys.argv[1:6]
    run = int(sys.argv[6]) if len(sys.argv) == 7 else 1
    (write_vhd if kind == "vhd" else write_vhdx)(parent, parent_raw, child_raw, child, run)


if __name__ == "__main__":
    main()
