/*
 * Builds one node of the key tree while an export is read, then answers reads of it. Building
 * appends subkeys and value lines in file order and only marks removed subkeys. The first listing
 * sorts the subkeys, and the first value read settles the value lines. Each happens once, so
 * building must be over before either, and the indexes callers pass refer to the lists as they
 * stand afterwards.
 */
#include "registry/regfile/reg_file_key.h"

#include "registry/model/name_search.h"
#include "registry/names/names.h"

#include <algorithm>

namespace quernix::regfile {

RegFileKey::~RegFileKey() {
    // A deep tree comes apart level by level here rather than in nested destructors, whose depth
    // the file would choose.
    std::vector<std::shared_ptr<RegFileKey>> pending;
    for (Entry& entry : subkeys_)
        if (entry.key)
            pending.push_back(std::move(entry.key));
    while (!pending.empty()) {
        std::shared_ptr<RegFileKey> key = std::move(pending.back());
        pending.pop_back();
        // Someone else still holds this key, so its subtree must stay whole; the last holder's
        // release runs this destructor for it.
        if (key.use_count() != 1)
            continue;
        for (Entry& entry : key->subkeys_)
            if (entry.key)
                pending.push_back(std::move(entry.key));
    }
}

// Also returns entries whose key was removed, so callers must allow for a null key until sorting
// has erased them.
RegFileKey::Entry* RegFileKey::find(QStringView name) {
    if (subkeys_.empty())
        return nullptr;
    // Tried first because it needs neither folding nor a search when the name repeats the last
    // subkey made.
    if (sameName(subkeys_.back().name, name))
        return &subkeys_.back();
    if (!inOrder_) {
        const auto it = index_.constFind(foldedName(name));
        return it == index_.constEnd() ? nullptr : &subkeys_[*it];
    }
    const auto index = findName(subkeys_.size(), name,
                                [&](std::size_t i) { return QStringView(subkeys_[i].name); });
    return index ? &subkeys_[*index] : nullptr;
}

std::shared_ptr<RegFileKey> RegFileKey::findChild(QStringView name) {
    Entry* entry = find(name);
    return entry ? entry->key : nullptr;
}

std::shared_ptr<RegFileKey> RegFileKey::child(QStringView name) {
    if (Entry* entry = find(name)) {
        // A removed name gets a fresh, empty key in its old entry, so nothing from the removed
        // subtree comes back.
        if (!entry->key)
            entry->key = std::make_shared<RegFileKey>(text_);
        return entry->key;
    }
    // The first name to break the order switches lookups from binary search to the hash. With A
    // and C present, B arriving indexes A as 0 and C as 1, then B is added as 2. Positions stay
    // valid because building never erases or moves an entry.
    if (inOrder_ && !subkeys_.empty() && compareNames(subkeys_.back().name, name) > 0) {
        inOrder_ = false;
        sorted_ = false;
        index_.reserve(qsizetype(subkeys_.size()) * 2);
        for (std::size_t i = 0; i < subkeys_.size(); ++i)
            index_.insert(foldedName(subkeys_[i].name), i);
    }
    if (!inOrder_)
        index_.insert(foldedName(name), subkeys_.size());
    auto key = std::make_shared<RegFileKey>(text_);
    subkeys_.push_back(Entry{name.toString(), key});
    return key;
}

void RegFileKey::removeChild(QStringView name) {
    if (Entry* entry = find(name)) {
        // The entry stays so that positions in index_ hold; clearing sorted_ makes the sort run
        // and erase it.
        entry->key = nullptr;
        sorted_ = false;
    }
}

// sorted_ and settled_ change only while the file is read; afterwards the work they call for is
// done once, by the first thread to list the key.
void RegFileKey::sortSubkeys() {
    sortedOnce_.ensure([this] {
        if (!sorted_)
            sortAllSubkeys();
    });
}

void RegFileKey::sortAllSubkeys() {
    // Erasing and sorting make the positions in index_ stale, so lookups go back to binary search,
    // which the sorted list allows.
    inOrder_ = true;
    index_ = {};
    std::erase_if(subkeys_, [](const Entry& entry) { return !entry.key; });
    std::stable_sort(subkeys_.begin(), subkeys_.end(), [](const Entry& a, const Entry& b) {
        return compareNames(a.name, b.name) < 0;
    });
    subkeys_.shrink_to_fit();
}

std::size_t RegFileKey::subkeyCount() {
    sortSubkeys();
    return subkeys_.size();
}

QString RegFileKey::subkeyName(std::size_t index) {
    sortSubkeys();
    return subkeys_[index].name;
}

std::shared_ptr<Key> RegFileKey::subkey(std::size_t index) {
    sortSubkeys();
    return subkeys_[index].key;
}

std::optional<std::size_t> RegFileKey::findSubkey(QStringView name) {
    sortSubkeys();
    Entry* entry = find(name);
    if (!entry)
        return std::nullopt;
    // The entry lies inside subkeys_, so its distance from the start is the index that subkey()
    // takes.
    return static_cast<std::size_t>(entry - subkeys_.data());
}

void RegFileKey::addValue(const ValueSpan& ref) {
    settled_ = false;
    values_.push_back(ref);
}

void RegFileKey::settleValues() {
    settledOnce_.ensure([this] {
        if (!settled_)
            settleAllValues();
    });
}

// Positions in kept never shift, as byName refers to them. Lines a=1, b=2, a=3 give a=3, b=2; a
// removal of a and then a=4 give b=2, a=4, since the removal forgets the old place.
void RegFileKey::settleAllValues() {
    // One value needs no settling, only the check that its line still holds it.
    if (values_.size() == 1 && values_.front().form != DataForm::Remove) {
        if (!text_->holds(values_.front()))
            values_.clear();
        return;
    }
    std::vector<ValueSpan> kept;
    std::vector<bool> removed;
    QHash<QString, std::size_t> byName;
    for (const ValueSpan& ref : values_) {
        // Skipped before the name lookup, so a line that no longer holds neither replaces nor
        // removes an earlier value.
        if (!text_->holds(ref))
            continue;
        const QString folded = foldedName(text_->spelledName(ref));
        const auto it = byName.find(folded);
        if (ref.form == DataForm::Remove) {
            if (it != byName.end()) {
                removed[*it] = true;
                byName.erase(it);
            }
        } else if (it != byName.end()) {
            kept[*it] = ref;
        } else {
            byName.insert(folded, kept.size());
            kept.push_back(ref);
            removed.push_back(false);
        }
    }
    values_.clear();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!removed[i])
            values_.push_back(kept[i]);
    values_.shrink_to_fit();
}

std::size_t RegFileKey::valueCount() {
    settleValues();
    return values_.size();
}

QString RegFileKey::valueName(std::size_t index) {
    settleValues();
    return text_->name(values_[index]);
}

Value RegFileKey::value(std::size_t index) {
    settleValues();
    return text_->value(values_[index]);
}

} // namespace quernix::regfile
