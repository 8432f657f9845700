#pragma once

#include "registry/control/handle_pool.h"
#include "registry/dispatch/dispatch.h"
#include "registry/model/roots.h"

#include <optional>
#include <vector>

namespace quernix {

// The registry control: holds the browsing position over a set of roots and answers the
// thirteen dispatch operations. It only reads.
//
// The position is a path of open keys from the root down. FirstSubKey opens the current key's
// first subkey and NextSubKey replaces it by its next sibling, so a closing ExitKey returns to
// the key that was current before. Each open key below a root has a handle of its own.
class RegistryControl : public Dispatch {
    Q_OBJECT
public:
    explicit RegistryControl(Roots roots, QObject* parent = nullptr);

    Variant invoke(DispId id, CallKind kind, std::span<const Variant> args) override;

private:
    struct OpenKey {
        std::shared_ptr<Key> key;
        QString name;
        std::size_t index = 0; // among its parent's subkeys
        std::uint32_t handle = 0;
    };

    void selectRoot(std::int16_t index);
    void goToPath(const QString& path);
    QString path() const;
    void enter(const QString& name);
    void exit();
    bool firstSubKey();
    bool nextSubKey();
    bool firstValue();
    bool nextValue();
    void selectValue(const QString& name);
    QString valueName();
    const Value* currentValue();

    void open(std::size_t index);
    void closeTop();
    OpenKey& current() { return position_.back(); }

    Roots roots_;
    HandlePool handles_;
    std::vector<OpenKey> position_;
    std::optional<std::size_t> valueIndex_; // the value cursor; empty when no value is current
    std::optional<Value> valueCache_;       // the current value, read once
};

} // namespace quernix
