#pragma once

#include "registry/model/key.h"
#include "registry/model/once_done.h"
#include "registry/regfile/reg_file_text.h"

#include <QHash>
#include <vector>

namespace quernix::regfile {

// A key of an export: subkeys in name order, values as the lines that set them, decoded from the
// text when read. The values are settled in file order when first asked for: a later line for a
// name replaces an earlier one in its place, a removal drops it, and a line that no longer holds
// its value (the file changed on disk) is left out.
//
// While the export is read, subkeys are kept in the order the file makes them and put in name
// order once, when the key is first listed, so that a file listing keys in any order reads in
// linear time. Once read, several threads may read one key at the same time.
class RegFileKey : public Key {
public:
    explicit RegFileKey(std::shared_ptr<const RegFileText> text) : text_(std::move(text)) {}
    ~RegFileKey() override;

    std::size_t subkeyCount() override;
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override;
    QString valueName(std::size_t index) override;
    Value value(std::size_t index) override;
    // An export stores no times, classes or security, only the keys' file.
    QString storedIn() override { return text_->fileName(); }

    // While reading: the subkey of that name, made when there is none.
    std::shared_ptr<RegFileKey> child(QStringView name);
    std::shared_ptr<RegFileKey> findChild(QStringView name);
    void removeChild(QStringView name);
    // A value line, or a removal, in file order.
    void addValue(const ValueSpan& ref);

private:
    struct Entry {
        QString name;
        // nullptr once removed; a later section of the same name makes it again in its place.
        std::shared_ptr<RegFileKey> key;
    };
    Entry* find(QStringView name);
    void sortSubkeys();
    void sortAllSubkeys();
    void settleValues();
    void settleAllValues();

    std::shared_ptr<const RegFileText> text_;
    std::vector<Entry> subkeys_;
    // The subkeys arrived in name order so far, so a binary search finds one.
    bool inOrder_ = true;
    bool sorted_ = true;
    OnceDone sortedOnce_;
    // By folded name, once the subkeys arrived out of order.
    QHash<QString, std::size_t> index_;
    std::vector<ValueSpan> values_;
    bool settled_ = true;
    OnceDone settledOnce_;
};

} // namespace quernix::regfile
