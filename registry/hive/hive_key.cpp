#include "registry/hive/hive_key.h"

#include "registry/hive/hive_records.h"
#include "registry/hive/regf_format.h"
#include "registry/hive/security_descriptor.h"
#include "registry/model/memory_key.h"
#include "registry/model/name_search.h"
#include "registry/names/limits.h"
#include "registry/names/names.h"

#include <algorithm>
#include <unordered_set>

namespace quernix::hive {

namespace {

// Windows writes no longer names; a longer one is damage, left out like any other.
void checkNameLength(const StoredName& name, std::size_t limit, const char* what) {
    // Compressed names hold one byte per character and the others two, so 20 uncompressed bytes
    // count as 10 characters. The halving is exact, as storedName has already refused odd UTF-16
    // lengths.
    const std::size_t length = name.compressed ? name.bytes.size() : name.bytes.size() / 2;
    if (length > limit)
        throw HiveDamage(QStringLiteral("the %1 name at file offset %2 is %3 characters long, "
                                        "more than the %4 Windows allows")
                             .arg(QLatin1String(what), hex(name.bytes.origin()))
                             .arg(length)
                             .arg(limit));
}

// The offsets that occur more than once in a sorted list.
std::vector<std::uint32_t> repeatsIn(const std::vector<std::uint32_t>& offsets) {
    std::vector<std::uint32_t> repeated;
    // The look at back() keeps a third copy from being added again: 8, 8, 8, 32, 40, 40 gives 8,
    // 40. The result is itself sorted and free of repeats, which RepeatTracker's search relies on.
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] == offsets[i - 1] && (repeated.empty() || repeated.back() != offsets[i]))
            repeated.push_back(offsets[i]);
    return repeated;
}

// Tells the first meeting of an offset a list holds more than once from the later ones.
class RepeatTracker {
public:
    // met_ takes its size from the member repeated_, which is declared first and so already holds
    // the moved-in list.
    explicit RepeatTracker(std::vector<std::uint32_t> repeated)
        : repeated_(std::move(repeated)), met_(repeated_.size(), false) {}

    // False for an offset listed once, and for a repeated one the first time it is met.
    bool metBefore(std::uint32_t offset) {
        const auto it = std::lower_bound(repeated_.begin(), repeated_.end(), offset);
        if (it == repeated_.end() || *it != offset)
            return false;
        const auto index = static_cast<std::size_t>(it - repeated_.begin());
        if (met_[index])
            return true;
        met_[index] = true;
        return false;
    }

private:
    std::vector<std::uint32_t> repeated_; // sorted
    std::vector<bool> met_;
};

} // namespace

HiveKey::HiveKey(std::shared_ptr<const HiveImage> image, std::uint32_t offset)
    : rootImage_(std::move(image)), image_(rootImage_.get()), offset_(offset), depth_(1),
      node_(readKeyNode(*image_, offset)) {}

HiveKey::HiveKey(std::shared_ptr<const HiveKey> parent, std::uint32_t offset)
    : parent_(std::move(parent)), image_(parent_->image_), offset_(offset),
      depth_(parent_->depth_ + 1), node_(readKeyNode(*image_, offset)) {}

std::shared_ptr<const HiveImage> HiveKey::image() const {
    const HiveKey* root = this;
    while (root->parent_)
        root = root->parent_.get();
    return root->rootImage_;
}

void HiveKey::leaveOut(const QString& what) const {
    damage(what + QStringLiteral("; left out"));
}

void HiveKey::damage(const QString& what) const {
    // Cell offsets count from the first bin, so the size of the base block is added to get a file
    // offset. Widening first keeps the sum from wrapping at 32 bits.
    image_->warnDamage(std::uint64_t(offset_) + regf::base::Size,
                       QStringLiteral("in this key: %1").arg(what));
}

const std::vector<std::uint32_t>& HiveKey::subkeys() {
    subkeysRead_.ensure([this] { subkeys_ = readSubkeys(); });
    return subkeys_;
}

const std::vector<std::uint32_t>& HiveKey::values() {
    valuesRead_.ensure([this] { values_ = readValues(); });
    return values_;
}

std::vector<std::uint32_t> HiveKey::readSubkeys() const {
    if (node_.subkeyCount == 0)
        return {};
    if (depth_ >= MaxKeyDepth) {
        leaveOut(QStringLiteral("its subkeys lie deeper than the %1 levels Windows allows")
                     .arg(MaxKeyDepth));
        return {};
    }
    std::vector<std::uint32_t> nodes = listedSubkeys();
    if (nodes.size() != node_.subkeyCount)
        damage(QStringLiteral("it counts %1 subkeys, its subkey lists hold %2")
                   .arg(node_.subkeyCount)
                   .arg(nodes.size()));
    return withReadableNames(withoutRepeats(std::move(nodes)));
}

std::vector<std::uint32_t> HiveKey::listedSubkeys() const {
    SubkeyList top;
    try {
        top = readSubkeyList(*image_, node_.subkeyList);
    } catch (const HiveDamage& e) {
        leaveOut(e.reason());
        return {};
    }
    warnOfShortList(top);
    // Lists whose cells overlap can hold the same entries over and over, far more than the
    // hive has room for key nodes; reading stops there.
    const std::size_t limit = image_->binsSize() / regf::nk::SmallestCell;
    std::vector<std::uint32_t> nodes =
        top.indexRoot ? leafEntries(top.entries, limit) : std::move(top.entries);
    if (nodes.size() > limit) {
        leaveOut(QStringLiteral("its subkey lists hold more entries than the hive has room for "
                                "key nodes (%1); the entries past them")
                     .arg(limit));
        nodes.resize(limit);
    }
    return nodes;
}

std::vector<std::uint32_t> HiveKey::leafEntries(const std::vector<std::uint32_t>& leaves,
                                                std::size_t limit) const {
    std::vector<std::uint32_t> nodes;
    std::unordered_set<std::uint32_t> seenLeaves;
    for (const std::uint32_t leafOffset : leaves) {
        if (nodes.size() > limit)
            break;
        try {
            if (!seenLeaves.insert(leafOffset).second)
                throw HiveDamage(QStringLiteral("its index root lists the subkey list at %1 "
                                                "twice")
                                     .arg(fileOffset(leafOffset)));
            SubkeyList leaf = readSubkeyList(*image_, leafOffset);
            if (leaf.indexRoot)
                throw HiveDamage(QStringLiteral("its index root points to another index root "
                                                "at %1")
                                     .arg(fileOffset(leafOffset)));
            warnOfShortList(leaf);
            nodes.insert(nodes.end(), leaf.entries.begin(), leaf.entries.end());
        } catch (const HiveDamage& e) {
            leaveOut(e.reason());
        }
    }
    return nodes;
}

void HiveKey::warnOfShortList(const SubkeyList& list) const {
    if (list.declared > list.entries.size())
        damage(QStringLiteral("its subkey list at %1 counts %2 entries, its cell has room for "
                              "%3; the rest are left out")
                   .arg(fileOffset(list.offset))
                   .arg(list.declared)
                   .arg(list.entries.size()));
}

std::vector<std::uint32_t> HiveKey::withReadableNames(std::vector<std::uint32_t> nodes) const {
    std::vector<std::uint32_t> entries;
    entries.reserve(nodes.size());
    for (const std::uint32_t node : nodes) {
        try {
            checkNameLength(readKeyNode(*image_, node).name, MaxKeyNameLength, "key");
            entries.push_back(node);
        } catch (const HiveDamage& e) {
            leaveOut(e.reason());
        }
    }
    return entries;
}

// A key listed twice, or a list leading back to the key or an ancestor, would make an endless
// tree: such entries are left out.
std::vector<std::uint32_t> HiveKey::withoutRepeats(std::vector<std::uint32_t> nodes) const {
    std::vector<std::uint32_t> sorted = nodes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> repeated = repeatsIn(sorted);
    std::vector<std::uint32_t> ancestors;
    for (const HiveKey* key = this; key; key = key->parent_.get())
        if (std::binary_search(sorted.begin(), sorted.end(), key->offset_))
            ancestors.push_back(key->offset_);
    if (repeated.empty() && ancestors.empty())
        return nodes;
    std::sort(ancestors.begin(), ancestors.end());
    std::vector<std::uint32_t> kept;
    RepeatTracker repeats(std::move(repeated));
    for (const std::uint32_t node : nodes) {
        if (std::binary_search(ancestors.begin(), ancestors.end(), node)) {
            leaveOut(QStringLiteral("its subkey list leads back to the key at %1, an ancestor or "
                                    "the key itself")
                         .arg(fileOffset(node)));
        } else if (repeats.metBefore(node)) {
            leaveOut(
                QStringLiteral("its subkey list holds the key at %1 twice").arg(fileOffset(node)));
        } else {
            kept.push_back(node);
        }
    }
    return kept;
}

std::vector<std::uint32_t> HiveKey::readValues() const {
    if (node_.valueCount == 0)
        return {};
    ByteView list;
    try {
        list = image_->cell(node_.valueList);
    } catch (const HiveDamage& e) {
        leaveOut(e.reason());
        return {};
    }
    std::size_t count = node_.valueCount;
    using regf::valuelist::EntrySize;
    if (!list.containsArray(0, count, EntrySize)) {
        damage(QStringLiteral("it counts %1 values, its value list at %2 has room "
                              "for %3")
                   .arg(count)
                   .arg(fileOffset(node_.valueList))
                   .arg(list.size() / EntrySize));
        count = list.size() / EntrySize;
    }
    std::vector<std::uint32_t> offsets;
    offsets.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        offsets.push_back(list.u32(i * EntrySize));
    std::vector<std::uint32_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    RepeatTracker repeats(repeatsIn(sorted));
    std::vector<std::uint32_t> entries;
    entries.reserve(count);
    for (const std::uint32_t offset : offsets) {
        if (repeats.metBefore(offset)) {
            leaveOut(QStringLiteral("its value list holds the value at %1 twice")
                         .arg(fileOffset(offset)));
            continue;
        }
        try {
            const ValueKey vk = readValueKey(*image_, offset);
            checkNameLength(vk.name, MaxValueNameLength, "value");
            valueDataPieces(*image_, vk);
            entries.push_back(offset);
        } catch (const HiveDamage& e) {
            leaveOut(e.reason());
        }
    }
    return entries;
}

// The key node was checked when the list was read; when it no longer reads, the file changed
// under the mapping, and the key is shown empty.
std::shared_ptr<Key> HiveKey::subkey(std::size_t index) {
    try {
        return std::make_shared<HiveKey>(shared_from_this(), subkeys()[index]);
    } catch (const HiveDamage& e) {
        leaveOut(e.reason());
        return std::make_shared<MemoryKey>();
    }
}

// Names were checked when the list was read, and the file does not change under a read-only
// mapping unless another program rewrites it; then the name comes back empty, with a warning.
QString HiveKey::subkeyName(std::size_t index) {
    try {
        return decodeName(readKeyNode(*image_, subkeys()[index]).name);
    } catch (const HiveDamage& e) {
        damage(e.reason());
        return QString();
    }
}

QString HiveKey::valueName(std::size_t index) {
    try {
        return decodeName(readValueKey(*image_, values()[index]).name);
    } catch (const HiveDamage& e) {
        damage(e.reason());
        return QString();
    }
}

std::optional<std::size_t> HiveKey::findSubkey(QStringView name) {
    const std::size_t count = subkeys().size();
    // Windows keeps subkey lists sorted by upper-cased name; search that way when the list is
    // in our name order, and scan when it is not.
    sortChecked_.ensure([&] {
        // The loop ends at the first name that sorts before its predecessor: A, C, B fails at B.
        // Equal neighbours pass. The answer is kept, so this pass over the names is made once.
        bool sorted = true;
        QString previous;
        for (std::size_t i = 0; i < count && sorted; ++i) {
            QString current = subkeyName(i);
            sorted = i == 0 || compareNames(previous, current) <= 0;
            previous = std::move(current);
        }
        subkeysSorted_ = sorted;
    });
    if (!subkeysSorted_)
        return Key::findSubkey(name);
    return findName(count, name, [&](std::size_t i) { return subkeyName(i); });
}

Value HiveKey::value(std::size_t index) {
    Value value{valueName(index), regtype::None, {}};
    try {
        const ValueKey vk = readValueKey(*image_, values()[index]);
        value.type = vk.cell.u32(regf::vk::Type);
        const std::vector<ByteView> pieces = valueDataPieces(*image_, vk);
        qsizetype size = 0;
        for (const ByteView& piece : pieces)
            size += qsizetype(piece.size());
        value.data.reserve(size);
        for (const ByteView& piece : pieces)
            value.data.append(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
    } catch (const HiveDamage& e) {
        damage(e.reason());
    }
    return value;
}

std::optional<std::uint64_t> HiveKey::lastWritten() {
    try {
        return image_->cell(offset_).u64(regf::nk::LastWritten);
    } catch (const HiveDamage& e) {
        damage(e.reason());
        return std::nullopt;
    }
}

std::optional<QString> HiveKey::className() {
    try {
        const ByteView node = image_->cell(offset_);
        const std::uint32_t offset = node.u32(regf::nk::ClassName);
        const std::size_t length = node.u16(regf::nk::ClassLength);
        if (offset == regf::cell::NoOffset || length == 0)
            return std::nullopt;
        return decodeName(
            StoredName{image_->cell(offset).slice(0, length & ~std::size_t{1}), false});
    } catch (const HiveDamage& e) {
        damage(QStringLiteral("its class name is left out: %1").arg(e.reason()));
        return std::nullopt;
    }
}

std::optional<KeySecurity> HiveKey::security() {
    const auto record = securityRecord();
    return record ? std::optional(record->text) : std::nullopt;
}

std::optional<SecurityDescriptor> HiveKey::securityDescriptor() {
    const auto record = securityRecord();
    return record ? std::optional(record->descriptor) : std::nullopt;
}

std::shared_ptr<const SecurityRecord> HiveKey::securityRecord() {
    HiveImage::SharedSecurity shared;
    try {
        shared = image_->securityRecord(image_->cell(offset_).u32(regf::nk::Security));
    } catch (const HiveDamage& e) {
        shared.damage = e.reason();
    }
    if (!shared.record)
        damage(QStringLiteral("its security descriptor is left out: %1").arg(shared.damage));
    return shared.record;
}

} // namespace quernix::hive
