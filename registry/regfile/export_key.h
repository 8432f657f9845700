#pragma once

#include "registry/key.h"
#include "registry/regfile/export_text.h"

#include <vector>

namespace quernix::regfile {

// A key of an export: subkeys in name order, values as the lines that set them, decoded from the
// text when read. The values are settled in file order when first asked for: a later line for a
// name replaces an earlier one in its place, a removal drops it.
class ExportKey : public Key {
public:
    explicit ExportKey(std::shared_ptr<const ExportText> text) : text_(std::move(text)) {}

    std::size_t subkeyCount() override { return subkeys_.size(); }
    QString subkeyName(std::size_t index) override { return subkeys_[index].name; }
    std::shared_ptr<Key> subkey(std::size_t index) override { return subkeys_[index].key; }
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override;
    QString valueName(std::size_t index) override;
    Value value(std::size_t index) override;

    // The subkey of that name, made when there is none.
    std::shared_ptr<ExportKey> child(QStringView name);
    std::shared_ptr<ExportKey> findChild(QStringView name);
    void removeChild(QStringView name);
    // A value line, or a removal, in file order.
    void addValue(const ValueRef& ref);

private:
    struct Entry {
        QString name;
        std::shared_ptr<ExportKey> key;
    };
    std::vector<Entry>::iterator lowerBound(QStringView name);
    void settle();

    std::shared_ptr<const ExportText> text_;
    std::vector<Entry> subkeys_;
    std::vector<ValueRef> values_;
    bool settled_ = true;
};

} // namespace quernix::regfile
