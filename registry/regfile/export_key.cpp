/*
 * Holds one key of an export while it is read and afterwards. Subkeys are kept sorted on
 * insertion, with lowerBound() serving every lookup by name; value lines are only collected, and
 * settle() reduces them to the final values when a reader first asks.
 */
#include "registry/regfile/export_key.h"

#include "registry/names.h"

#include <QHash>
#include <algorithm>

namespace quernix::regfile {
namespace {

// The form two names share when sameName() holds for them.
QString foldName(QStringView name) {
    QString folded(name.size(), Qt::Uninitialized);
    // Folded unit by unit, which keeps the length; QString::toUpper() would turn ß into SS.
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = name[i].toUpper();
    return folded;
}

} // namespace

// Gives the entry with that name or, failing that, the place to insert it, so callers must check
// for the end and with sameName() before using it.
std::vector<ExportKey::Entry>::iterator ExportKey::lowerBound(QStringView name) {
    // Exports list keys in order, so look at the end first.
    if (subkeys_.empty() ||
        (compareNames(subkeys_.back().name, name) < 0 && !sameName(subkeys_.back().name, name)))
        return subkeys_.end();
    auto it = std::lower_bound(
        subkeys_.begin(), subkeys_.end(), name,
        [](const Entry& entry, QStringView n) { return compareNames(entry.name, n) < 0; });
    // A name that sameName() accepts may still sort before `name`, which leaves the search just
    // past it; stepping back finds it.
    while (it != subkeys_.begin() && sameName(std::prev(it)->name, name))
        --it;
    return it;
}

std::optional<std::size_t> ExportKey::findSubkey(QStringView name) {
    const auto it = lowerBound(name);
    if (it == subkeys_.end() || !sameName(it->name, name))
        return std::nullopt;
    return static_cast<std::size_t>(it - subkeys_.begin());
}

std::shared_ptr<ExportKey> ExportKey::findChild(QStringView name) {
    const auto it = lowerBound(name);
    if (it == subkeys_.end() || !sameName(it->name, name))
        return nullptr;
    return it->key;
}

std::shared_ptr<ExportKey> ExportKey::child(QStringView name) {
    const auto it = lowerBound(name);
    if (it != subkeys_.end() && sameName(it->name, name))
        return it->key;
    auto key = std::make_shared<ExportKey>(text_);
    subkeys_.insert(it, Entry{name.toString(), key});
    return key;
}

void ExportKey::removeChild(QStringView name) {
    const auto it = lowerBound(name);
    if (it != subkeys_.end() && sameName(it->name, name))
        subkeys_.erase(it);
}

void ExportKey::addValue(const ValueRef& ref) {
    // A first value cannot clash with anything, so a key with a single value is never settled. A
    // removal must be, or it would count as a value.
    if (!values_.empty() || ref.form == DataForm::Remove)
        settled_ = false;
    values_.push_back(ref);
}

void ExportKey::settle() {
    if (settled_)
        return;
    settled_ = true;
    std::vector<ValueRef> kept;
    // Removed entries are flagged rather than erased, because byName holds indexes into kept.
    std::vector<bool> removed;
    QHash<QString, std::size_t> byName;
    for (const ValueRef& ref : values_) {
        const QString folded = foldName(text_->name(ref));
        const auto it = byName.find(folded);
        if (ref.form == DataForm::Remove) {
            if (it != byName.end()) {
                removed[*it] = true;
                // Forgetting the name makes a later line for it a new value at the end: a=1, b=2,
                // a=-, a=4 leaves b=2, a=4.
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
    // The result replaces the raw lines, and lines added later are settled on top of it.
    values_.clear();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!removed[i])
            values_.push_back(kept[i]);
    values_.shrink_to_fit();
}

std::size_t ExportKey::valueCount() {
    settle();
    return values_.size();
}

QString ExportKey::valueName(std::size_t index) {
    // Settling can shorten the list, so an index is good only if it comes from valueCount() after
    // the last addValue().
    settle();
    return text_->name(values_[index]);
}

Value ExportKey::value(std::size_t index) {
    settle();
    return text_->value(values_[index]);
}

} // namespace quernix::regfile
