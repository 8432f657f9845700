#pragma once

#include "registry/hive/hive_image.h"
#include "registry/hive/hive_records.h"
#include "registry/hive/security_descriptor.h"
#include "registry/model/key.h"
#include "registry/model/once_done.h"

#include <optional>
#include <vector>

namespace quernix::hive {

// One key of a hive. Its subkey list and value list are read and checked when first asked
// for, then kept (as cell offsets; names are decoded when asked for) while this object lives.
// Entries that cannot be read (a damaged cell, a list that leads back to the key or an ancestor, a
// key listed twice, a name longer than Windows allows) are left out with one warning. Nothing
// throws while browsing: what no longer reads once listed (the file changed on disk) comes back
// empty, a subkey as an empty key. Several threads may read one key at the same time. Made by
// make_shared only: its subkeys hold it.
class HiveKey : public Key, public std::enable_shared_from_this<HiveKey> {
public:
    // The key at `offset`, a hive's root: it must be a readable key node (readKeyNode succeeded).
    HiveKey(std::shared_ptr<const HiveImage> image, std::uint32_t offset);
    // A subkey of `parent`, which holds the image for it: a key count shared by every key of
    // the hive would be a cache line all threads walking it write to.
    HiveKey(std::shared_ptr<const HiveKey> parent, std::uint32_t offset);

    std::size_t subkeyCount() override { return subkeys().size(); }
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values().size(); }
    QString valueName(std::size_t index) override;
    Value value(std::size_t index) override;

    KeyIdentity identity() override { return {image_, offset_}; }
    // Read from the key node and the records it points to when asked for; a class name or
    // security record that cannot be read is left out with a warning.
    std::optional<std::uint64_t> lastWritten() override;
    std::optional<QString> className() override;
    std::optional<KeySecurity> security() override;
    // The descriptor of the key's security record, decoded; nothing, after a warning, when the
    // record cannot be read.
    std::optional<SecurityDescriptor> securityDescriptor();
    QString storedIn() override { return image_->displayName(); }
    // The hive the key is read from, as opened (a dirty one as replayed, unless logs were
    // ignored).
    std::shared_ptr<const HiveImage> image() const;

private:
    const std::vector<std::uint32_t>& subkeys();
    const std::vector<std::uint32_t>& values();
    std::vector<std::uint32_t> readSubkeys() const;
    // The entries of the key's subkey list, or of the leaves its index root lists, as many as
    // the hive has room for key nodes at most.
    std::vector<std::uint32_t> listedSubkeys() const;
    std::vector<std::uint32_t> leafEntries(const std::vector<std::uint32_t>& leaves,
                                           std::size_t limit) const;
    void warnOfShortList(const SubkeyList& list) const;
    // Those of `nodes` whose key node reads and whose name Windows could have written.
    std::vector<std::uint32_t> withReadableNames(std::vector<std::uint32_t> nodes) const;
    std::vector<std::uint32_t> readValues() const;
    std::vector<std::uint32_t> withoutRepeats(std::vector<std::uint32_t> nodes) const;
    void damage(const QString& what) const;
    std::shared_ptr<const SecurityRecord> securityRecord();
    void leaveOut(const QString& what) const;

    std::shared_ptr<const HiveImage> rootImage_; // the root's; the others reach it through parent_
    std::shared_ptr<const HiveKey> parent_;
    const HiveImage* image_;
    std::uint32_t offset_;
    std::size_t depth_; // the levels from the root, 1 for the root
    KeyNode node_;
    OnceDone subkeysRead_;
    std::vector<std::uint32_t> subkeys_; // key node offsets
    OnceDone valuesRead_;
    std::vector<std::uint32_t> values_; // value key offsets
    OnceDone sortChecked_;
    bool subkeysSorted_ = false;
};

} // namespace quernix::hive
