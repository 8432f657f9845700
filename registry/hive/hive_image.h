#pragma once

#include "registry/hive/byte_view.h"
#include "registry/hive/regf_format.h"
#include "registry/model/changed_file.h"
#include "registry/model/file_bytes.h"
#include "registry/model/warnings.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quernix::hive {

struct SecurityRecord;

// The bytes of one hive file and what its base block and bin headers say about them. Keys of
// the hive share it; it stays read-only except for the record of warnings already given.
class HiveImage {
public:
    // Checks the base block and the bin headers; throws SourceError when the file cannot be a
    // hive or its base block is unusable. Tolerated faults (a wrong checksum, a damaged bin
    // header, bins cut short by the end of the file, a dirty hive) are warned about. The bin
    // headers of bytes filled on touch are checked only as far as what is read lies, so that
    // opening reads little of a large hive; their damage is told when reached.
    static std::shared_ptr<HiveImage> fromFileBytes(std::shared_ptr<const FileBytes> bytes,
                                                    const QString& displayName,
                                                    const WarningSink& warn);
    // The same over bytes held in memory.
    static std::shared_ptr<HiveImage> fromBytes(QByteArray bytes, const QString& displayName,
                                                const WarningSink& warn);
    ~HiveImage();

    // The data of the allocated cell at this cell offset: the offset lies in a bin, past its
    // header, and the cell's size fits the bin. Raises HiveDamage otherwise.
    ByteView cell(std::uint32_t offset) const;

    // The hive bins, cell offset 0 at their start.
    const ByteView& bins() const { return binsArea_; }
    // The usable bins in file order, as cell offsets from their headers to their ends.
    struct BinSpan {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    std::vector<BinSpan> usableBins() const;

    std::uint32_t rootCell() const { return rootCell_; }
    // Bytes of hive bins: nothing the hive holds can be larger.
    std::size_t binsSize() const { return binsArea_.size(); }
    std::uint32_t minorVersion() const { return minorVersion_; }
    const QString& embeddedName() const { return embeddedName_; }
    const QString& displayName() const { return displayName_; }
    bool dirty() const { return dirty_; }

    // Reports damage met while browsing at this offset of the file, once however often it is
    // met; capped by a WarningCap so a badly damaged file does not flood standard error. Damage
    // met in a file changed on disk since it was opened is the change, reported once instead.
    void warnDamage(std::uint64_t fileOffset, const QString& what) const;

    // The security record at this cell offset (see readSecurityRecord), decoded once however
    // many keys share it, as most keys of a hive do; or, when it cannot be read, why not, also
    // found once: keys that share a damaged record then cost no more than keys that share a
    // sound one.
    struct SharedSecurity {
        std::shared_ptr<const SecurityRecord> record; // null when damaged
        QString damage;
    };
    SharedSecurity securityRecord(std::uint32_t offset) const;

private:
    struct Bin {
        std::uint32_t start = 0; // cell offsets
        std::uint32_t end = 0;   // 0 for a page in no usable bin
    };

    HiveImage(std::shared_ptr<const FileBytes> bytes, QString displayName, WarningSink warn);
    void readBaseBlock();
    void readBins(std::size_t binsEnd);
    // Checks the bin headers up to at least cell offset `end`, past any damaged stretch it ends
    // in, so that each stretch is told whole and before what lies in it.
    void scanBins(std::size_t end) const;
    // Inline: every cell read asks, and the bins are nearly always scanned already.
    const Bin& binOfPage(std::size_t page) const {
        if (page >= scannedPages_.load(std::memory_order_acquire)) [[unlikely]]
            scanBins((page + 1) * regf::bin::Alignment);
        return binOfPage_[page];
    }
    void warn(const QString& what) const;

    QString displayName_;
    WarningSink warn_;
    mutable WarningCap damageWarnings_;
    std::shared_ptr<const FileBytes> bytes_;
    ByteView image_; // the whole file
    // The bytes fill on touch: what is read is read in first, and the bins are checked only as
    // far as it lies.
    bool readsIn_ = false;
    ByteView binsArea_; // the hive bins, cell offset 0 at its start
    // By cell offset / 4096; the pages below scannedPages_ are final, the rest are written under
    // scanMutex_ as the scan reaches them.
    mutable std::vector<Bin> binOfPage_;
    mutable std::atomic<std::size_t> scannedPages_ = 0;
    mutable std::mutex scanMutex_;
    mutable std::size_t scanned_ = 0; // where the scan goes on
    mutable std::size_t damageStart_ = NoDamage;
    static constexpr std::size_t NoDamage = std::size_t(-1);
    std::uint32_t rootCell_ = 0;
    std::uint32_t minorVersion_ = 0;
    QString embeddedName_;
    bool dirty_ = false;

    ChangedFileNotice changed_;
    // Keys read on several threads report damage at the same time.
    mutable std::mutex warnedMutex_;
    mutable QSet<QString> warned_;
    mutable bool toldReadFailure_ = false;
    mutable std::mutex securityMutex_;
    mutable std::unordered_map<std::uint32_t, SharedSecurity> securityRecords_;
};

} // namespace quernix::hive
