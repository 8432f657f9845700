/*
 * Tells a disk image's container from signatures in its first 4096 bytes and its last 512, and
 * gives a text name for it. imageFormat() tests in a fixed order and the first match wins, with
 * the weakest sign, a two-byte boot mark, left to the end. formatName() turns the result into
 * text.
 */
#include "registry/image/image_format.h"

#include <algorithm>

namespace quernix::image {

std::optional<ImageFormat> imageFormat(const FileBytes& file) {
    constexpr std::size_t Footer = 512;
    const QByteArrayView head(file.data(), qsizetype(std::min<std::size_t>(file.size(), 4096)));
    const QByteArrayView tail = file.size() < Footer
                                    ? QByteArrayView()
                                    : QByteArrayView(file.data() + file.size() - Footer, Footer);
    // The length is given because this signature ends in a NUL byte, where a view made from the
    // literal alone would stop.
    if (head.startsWith(QByteArrayView("EVF\x09\x0d\x0a\xff\x00", 8)))
        return ImageFormat::Ewf;
    if (head.startsWith(QByteArrayView("QFI\xfb", 4)))
        return ImageFormat::Qcow;
    if (head.startsWith(QByteArrayView("vhdxfile")))
        return ImageFormat::Vhdx;
    // A dynamic VHD starts with a copy of the footer that a fixed one has only at its end.
    if (head.startsWith(QByteArrayView("conectix")) || tail.startsWith(QByteArrayView("conectix")))
        return ImageFormat::Vhd;
    if (head.startsWith(QByteArrayView("KDMV")) ||
        head.startsWith(QByteArrayView("# Disk DescriptorFile")))
        return ImageFormat::Vmdk;
    constexpr qsizetype Sector = 512;
    // Must stay after the VHD test: a fixed VHD of a bootable disk starts with a sector that has
    // this mark too, and only its footer tells it from a raw image.
    if (head.size() >= Sector && head[Sector - 2] == '\x55' && head[Sector - 1] == '\xaa')
        return ImageFormat::Raw;
    return std::nullopt;
}

QString formatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Ewf:
        return QStringLiteral("EWF (E01)");
    case ImageFormat::Qcow:
        return QStringLiteral("qcow2");
    case ImageFormat::Vhdx:
        return QStringLiteral("VHDX");
    case ImageFormat::Vhd:
        return QStringLiteral("VHD");
    case ImageFormat::Vmdk:
        return QStringLiteral("VMDK");
    case ImageFormat::Raw:
        return QStringLiteral("raw");
    }
    return {};
}

} // namespace quernix::image
