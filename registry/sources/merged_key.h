#pragma once

#include "registry/model/key.h"
#include "registry/model/once_done.h"

#include <vector>

namespace quernix {

// Whose values a merged key shows when several layers hold it.
enum class MergedValues {
    // Every layer's values, an upper layer's value replacing a lower one of the same name.
    Union,
    // Only the uppermost layer's values, as HKEY_CLASSES_ROOT shows a class the user overrides.
    Top,
};

// One key seen through several layers, lowest first: the subkeys of all of them, a subkey held by
// more than one layer merged in turn, lazily, when it is opened. Several threads may read one key
// at the same time.
class MergedKey : public Key {
public:
    MergedKey(std::vector<std::shared_ptr<Key>> layers, MergedValues values);

    // The merged view of the layers; the layer itself when there is one, nullptr when none.
    static std::shared_ptr<Key> over(std::vector<std::shared_ptr<Key>> layers, MergedValues values);

    std::size_t subkeyCount() override;
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override;
    QString valueName(std::size_t index) override;
    Value value(std::size_t index) override;
    std::optional<std::size_t> findValue(QStringView name) override;

    // What the uppermost layer that a file stores says, as its values show over the others'.
    std::optional<std::uint64_t> lastWritten() override;
    std::optional<QString> className() override;
    std::optional<KeySecurity> security() override;
    QString storedIn() override;

private:
    struct Item {
        QString name;
        std::uint32_t layer;
        std::size_t index;
    };
    // The layer that gives a merged value, and the value's index there.
    struct LayerValue {
        std::uint32_t layer;
        std::size_t index;
    };
    void listSubkeys();
    void listAllSubkeys();
    void listValues();
    void listAllValues();
    Key* stored();

    std::vector<std::shared_ptr<Key>> layers_;
    MergedValues values_;
    OnceDone subkeysListed_;
    // Every layer's subkeys in name order, those of one name together, lowest layer first.
    std::vector<Item> items_;
    // Where each merged subkey's items start in items_, and items_.size() at the end.
    std::vector<std::size_t> groups_;
    OnceDone valuesListed_;
    std::vector<LayerValue> layerValues_;
};

} // namespace quernix
