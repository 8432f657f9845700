#include "registry/hive/hive_image.h"

#include "registry/hive/base_block.h"
#include "registry/hive/hive_records.h"
#include "registry/hive/regf_format.h"
#include "registry/model/source_error.h"

namespace quernix::hive {

namespace {} // namespace

HiveImage::HiveImage(std::shared_ptr<const FileBytes> bytes, QString displayName, WarningSink warn)
    : displayName_(std::move(displayName)), warn_(warn),
      damageWarnings_(std::move(warn), displayName_, QStringLiteral("damage"),
                      WarningCap::Tally::AtOnce),
      bytes_(std::move(bytes)),
      image_(reinterpret_cast<const unsigned char*>(bytes_->data()), bytes_->size()),
      readsIn_(bytes_->fillsOnTouch()), changed_(displayName_, warn_) {}

HiveImage::~HiveImage() = default;

std::shared_ptr<HiveImage> HiveImage::fromFileBytes(std::shared_ptr<const FileBytes> bytes,
                                                    const QString& displayName,
                                                    const WarningSink& warn) {
    std::shared_ptr<HiveImage> image(new HiveImage(std::move(bytes), displayName, warn));
    image->readBaseBlock();
    return image;
}

std::shared_ptr<HiveImage> HiveImage::fromBytes(QByteArray bytes, const QString& displayName,
                                                const WarningSink& warn) {
    return fromFileBytes(holdBytes(std::move(bytes)), displayName, warn);
}

void HiveImage::readBaseBlock() {
    using namespace regf::base;
    bytes_->readIn(0, Size);
    const auto refuse = [this](const QString& reason) {
        throw SourceError(QStringLiteral("%1: %2").arg(displayName_, reason));
    };
    if (!image_.holdsText(Signature, SignatureText))
        refuse(QStringLiteral("not a registry hive: the file does not start with \"%1\"")
                   .arg(QLatin1String(SignatureText)));
    if (image_.size() < Size)
        refuse(QStringLiteral("not a usable hive: the file is %1 bytes, shorter than the %2-byte "
                              "base block")
                   .arg(image_.size())
                   .arg(Size));
    const ByteView base = image_.slice(0, Size);
    if (const std::uint32_t type = base.u32(FileType); type != PrimaryFileType)
        refuse(QStringLiteral("a transaction log (file type %1), not a hive").arg(type));
    const std::uint32_t major = base.u32(MajorVersion);
    minorVersion_ = base.u32(MinorVersion);
    if (major != 1 || minorVersion_ < OldestMinorVersion || minorVersion_ > NewestMinorVersion)
        refuse(QStringLiteral("hive format version %1.%2 is not supported (1.%3 to 1.%4 are)")
                   .arg(major)
                   .arg(minorVersion_)
                   .arg(OldestMinorVersion)
                   .arg(NewestMinorVersion));

    // Without a log to restore it from, the fields checked here and below are enough to read the
    // hive as it stands.
    if (const std::uint32_t stored = base.u32(Checksum), computed = baseBlockChecksum(base);
        stored != computed)
        warn(QStringLiteral("the base block's checksum is wrong (stored %1, computed %2); reading "
                            "the hive as it stands")
                 .arg(hex(stored), hex(computed)));

    dirty_ = base.u32(PrimarySequence) != base.u32(SecondarySequence);
    if (dirty_)
        warn(QStringLiteral("the hive is dirty (sequence numbers %1 and %2): recent changes kept "
                            "in its transaction logs may be missing")
                 .arg(base.u32(PrimarySequence))
                 .arg(base.u32(SecondarySequence)));

    embeddedName_ = hive::embeddedName(base);

    rootCell_ = base.u32(RootCell);
    std::size_t binsEnd = Size + std::size_t(base.u32(BinsSize));
    if (binsEnd > image_.size()) {
        warn(QStringLiteral("the file ends at %1, before the end of its hive bins at %2; what "
                            "lies beyond is left out")
                 .arg(hex(image_.size()), hex(binsEnd)));
        binsEnd = image_.size();
    }
    readBins(binsEnd);
}

void HiveImage::readBins(std::size_t binsEnd) {
    binsArea_ = image_.slice(regf::base::Size, binsEnd - regf::base::Size);
    binOfPage_.assign((binsArea_.size() + regf::bin::Alignment - 1) / regf::bin::Alignment, Bin{});
    if (!readsIn_)
        scanBins(binsArea_.size());
}

void HiveImage::scanBins(std::size_t end) const {
    using namespace regf::bin;
    const std::lock_guard lock(scanMutex_);
    std::size_t& position = scanned_;
    while (binsArea_.contains(position, HeaderSize) &&
           (position < end || damageStart_ != NoDamage)) {
        bytes_->readIn(regf::base::Size + position, HeaderSize);
        const ByteView header = binsArea_.slice(position, HeaderSize);
        const std::uint32_t size = header.u32(Size);
        const bool usable = header.holdsText(Signature, SignatureText) &&
                            header.u32(Offset) == position && size >= Alignment &&
                            size % Alignment == 0 && binsArea_.contains(position, size);
        if (!usable) {
            // Look for the next good bin at the next page, as bins start on page boundaries.
            if (damageStart_ == NoDamage)
                damageStart_ = position;
            position += Alignment;
            continue;
        }
        if (damageStart_ != NoDamage) {
            warnDamage(damageStart_ + regf::base::Size,
                       QStringLiteral("damaged hive bins up to %1; their cells are left out")
                           .arg(hex(position + regf::base::Size)));
            damageStart_ = NoDamage;
        }
        const Bin bin{std::uint32_t(position), std::uint32_t(position + size)};
        for (std::size_t page = position / Alignment; page < bin.end / Alignment; ++page)
            binOfPage_[page] = bin;
        position += size;
        scannedPages_.store(position / Alignment, std::memory_order_release);
    }
    if (!binsArea_.contains(position, HeaderSize) && scannedPages_.load() < binOfPage_.size()) {
        if (damageStart_ != NoDamage)
            warnDamage(damageStart_ + regf::base::Size,
                       QStringLiteral("damaged hive bins up to the end of the bins at %1; their "
                                      "cells are left out")
                           .arg(hex(binsArea_.size() + regf::base::Size)));
        damageStart_ = NoDamage;
        scannedPages_.store(binOfPage_.size(), std::memory_order_release);
    }
}

ByteView HiveImage::cell(std::uint32_t offset) const {
    const std::uint64_t at = std::uint64_t(offset) + regf::base::Size;
    const std::size_t page = offset / regf::bin::Alignment;
    if (page >= binOfPage_.size())
        throw HiveDamage(QStringLiteral("the cell at file offset %1 lies past the hive bins, "
                                        "which end at %2")
                             .arg(hex(at), hex(binsArea_.size() + regf::base::Size)));
    const Bin bin = binOfPage(page);
    if (bin.end == 0)
        throw HiveDamage(
            QStringLiteral("the cell at file offset %1 lies in a damaged hive bin").arg(hex(at)));
    if (offset % regf::cell::OffsetAlignment != 0 || offset < bin.start + regf::bin::HeaderSize)
        throw HiveDamage(
            QStringLiteral("file offset %1 is not where a cell can start").arg(hex(at)));
    if (readsIn_) // most bins are a page: a cell is read in with the cells around it
        bytes_->readIn(regf::base::Size + bin.start, bin.end - bin.start);
    const std::uint32_t sizeField = binsArea_.u32(offset);
    if ((sizeField & regf::cell::Allocated) == 0)
        throw HiveDamage(QStringLiteral("the cell at file offset %1 is free (size field %2)")
                             .arg(hex(at), hex(sizeField)));
    const std::uint32_t size = 0u - sizeField;
    if (size < regf::cell::SizeField || size > bin.end - offset)
        throw HiveDamage(QStringLiteral("the cell at file offset %1 of %2 bytes runs past its hive "
                                        "bin, which ends at %3")
                             .arg(hex(at))
                             .arg(size)
                             .arg(hex(std::uint64_t(bin.end) + regf::base::Size)));
    return binsArea_.slice(offset + regf::cell::SizeField, size - regf::cell::SizeField);
}

std::vector<HiveImage::BinSpan> HiveImage::usableBins() const {
    scanBins(binsArea_.size());
    std::vector<BinSpan> spans;
    for (const Bin& bin : binOfPage_)
        if (bin.end != 0 && (spans.empty() || spans.back().start != bin.start))
            spans.push_back({bin.start, bin.end});
    return spans;
}

void HiveImage::warn(const QString& what) const {
    warn_(QStringLiteral("%1: %2").arg(displayName_, what));
}

void HiveImage::warnDamage(std::uint64_t fileOffset, const QString& what) const {
    const std::lock_guard lock(warnedMutex_);
    if (changed_.warned() || damageWarnings_.unreported() > 0)
        return;
    if (bytes_->changedOnDisk())
        return changed_.warnOnce();
    if (QString failure = bytes_->readFailure(); !failure.isEmpty()) {
        if (!toldReadFailure_)
            warn_(failure);
        toldReadFailure_ = true;
        return;
    }
    QString message = offsetWarning(displayName_, fileOffset, what);
    if (warned_.contains(message))
        return;
    damageWarnings_.report([&] { return message; });
    warned_.insert(std::move(message));
}

HiveImage::SharedSecurity HiveImage::securityRecord(std::uint32_t offset) const {
    const std::lock_guard lock(securityMutex_);
    const auto [known, added] = securityRecords_.try_emplace(offset);
    if (added) {
        try {
            SecurityDescriptor descriptor = readSecurityRecord(*this, offset);
            KeySecurity text{descriptor.owner.value_or(QString()),
                             descriptor.group.value_or(QString()), toSddl(descriptor)};
            known->second.record = std::make_shared<const SecurityRecord>(
                SecurityRecord{std::move(descriptor), std::move(text)});
        } catch (const HiveDamage& e) {
            known->second.damage = e.reason();
        }
    }
    return known->second;
}

} // namespace quernix::hive
