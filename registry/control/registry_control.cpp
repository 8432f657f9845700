/*
 * Answers property and method calls, given by identifier, from a cursor that moves over registry
 * trees. `invoke` checks the form of a call before it passes it to the method that moves or reads
 * the cursor. The cursor is `position_`, a stack of open keys with the root at the bottom,
 * together with `valueIndex_`, the selected value, and `valueCache_`, its data once read. `open`
 * and `closeTop` are the steps down and up; they take and give back handles in pairs and drop the
 * value selection. A caller lists subkeys with FirstSubKey, then NextSubKey until it returns
 * false, then ExitKey to return to the parent.
 */
#include "registry/control/registry_control.h"

#include "registry/control/value_data.h"
#include "registry/dispatch/handles.h"
#include "registry/model/memory_key.h"

namespace quernix {
namespace {

enum class Form { Read, Write, ReadWrite, Call };

struct Operation {
    Form form;
    int arguments; // for a call
};

// Empty for an identifier not listed here, which `invoke` turns into an error. A new operation
// needs an entry here as well as a case in `invoke`.
std::optional<Operation> operation(DispId id) {
    switch (id) {
    case DispId::RootKey:
        return Operation{Form::Write, 0};
    case DispId::KeyPath:
    case DispId::ValueName:
        return Operation{Form::ReadWrite, 0};
    case DispId::ValueType:
    case DispId::ValueData:
    case DispId::hKey:
    case DispId::SubKeyName:
    case DispId::NextValue:
    case DispId::NextSubKey:
    case DispId::FirstValue:
    case DispId::FirstSubKey:
        return Operation{Form::Read, 0};
    case DispId::EnterKey:
        return Operation{Form::Call, 1};
    case DispId::ExitKey:
        return Operation{Form::Call, 0};
    }
    return std::nullopt;
}

// Checks the kind of call and the argument count against the operation's form; a read may be
// called as a property or as a method alike.
void checkForm(DispId id, const Operation& op, CallKind kind, std::size_t argumentCount) {
    // Always throws, so the code after a failed check is not reached.
    auto fail = [&](const QString& why) {
        throw DispatchError(QStringLiteral("Registry.%1: %2")
                                .arg(QLatin1String(dispatchName(id)), why)
                                .toStdString());
    };
    const bool reads = op.form == Form::Read || op.form == Form::ReadWrite;
    const bool writes = op.form == Form::Write || op.form == Form::ReadWrite;
    switch (kind) {
    case CallKind::Get:
        if (!reads)
            fail(op.form == Form::Call ? QStringLiteral("is a method, not a property")
                                       : QStringLiteral("cannot be read"));
        break;
    case CallKind::Put:
        if (!writes)
            fail(QStringLiteral("cannot be written"));
        if (argumentCount != 1)
            fail(QStringLiteral("a write takes one argument, not %1").arg(argumentCount));
        // Leaves before the final check, which demands zero arguments and is meant for reads.
        return;
    case CallKind::Method:
        if (op.form == Form::Call) {
            if (argumentCount != static_cast<std::size_t>(op.arguments))
                fail(QStringLiteral("takes %1 argument(s), not %2")
                         .arg(op.arguments)
                         .arg(argumentCount));
            return;
        }
        // Stops a write-only property, RootKey, from being called as a method.
        if (!reads)
            fail(QStringLiteral("cannot be called"));
        break;
    }
    if (argumentCount != 0)
        fail(QStringLiteral("a read takes no argument, not %1").arg(argumentCount));
}

QString textArgument(const char* op, const Variant& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    throw DispatchError(QStringLiteral("Registry.%1: takes text, not a %2")
                            .arg(QLatin1String(op), typeName(value))
                            .toStdString());
}

} // namespace

RegistryControl::RegistryControl(Roots roots, QObject* parent)
    : Dispatch(parent), roots_(std::move(roots)) {
    // Empty slots get an empty key, so any root can be selected and asked for its subkeys without
    // a null check.
    for (auto& root : roots_)
        if (!root)
            root = std::make_shared<MemoryKey>();
    selectRoot(static_cast<std::int16_t>(StartRoot));
}

Variant RegistryControl::invoke(DispId id, CallKind kind, std::span<const Variant> args) {
    const auto op = operation(id);
    if (!op)
        throw DispatchError(QStringLiteral("Registry: no operation has the identifier %1")
                                .arg(static_cast<int>(id))
                                .toStdString());
    // From here on the argument count is right, so the cases below may use `args[0]` for writes
    // and for EnterKey.
    checkForm(id, *op, kind, args.size());
    const bool write = kind == CallKind::Put;

    switch (id) {
    case DispId::RootKey: {
        const Variant& index = args[0];
        if (!std::holds_alternative<std::int16_t>(index) &&
            !std::holds_alternative<std::int32_t>(index))
            throw DispatchError(QStringLiteral("Registry.RootKey: takes an integer, not a %1")
                                    .arg(typeName(index))
                                    .toStdString());
        const std::int32_t root = toInt32(index);
        // Checked at full width, before the narrowing below: 65536 cut to 16 bits would be 0 and
        // select the first root.
        if (root < 0 || root >= static_cast<std::int32_t>(RootCount))
            throw DispatchError(QStringLiteral("Registry.RootKey: %1 is no root; roots are 0 to 6")
                                    .arg(root)
                                    .toStdString());
        selectRoot(static_cast<std::int16_t>(root));
        return {};
    }
    case DispId::KeyPath:
        if (write) {
            goToPath(textArgument(dispatchName(id), args[0]));
            return {};
        }
        return path();
    case DispId::ValueName:
        if (write) {
            selectValue(textArgument(dispatchName(id), args[0]));
            return {};
        }
        return valueName();
    case DispId::ValueType: {
        const Value* value = currentValue();
        // Having no value selected is an ordinary answer here, not an error; ValueData likewise
        // returns an empty variant.
        return value ? static_cast<std::int32_t>(valueCode(*value)) : NoValueCode;
    }
    case DispId::ValueData: {
        const Value* value = currentValue();
        return value ? valueData(*value) : Variant{};
    }
    case DispId::hKey:
        // The bits are kept but read as signed, so a handle of 0x80000002 is reported as
        // -2147483646.
        return static_cast<std::int32_t>(current().handle);
    case DispId::SubKeyName:
        return current().name;
    case DispId::EnterKey:
        enter(textArgument(dispatchName(id), args[0]));
        return {};
    case DispId::ExitKey:
        exit();
        return {};
    case DispId::NextValue:
        return nextValue();
    case DispId::NextSubKey:
        return nextSubKey();
    case DispId::FirstValue:
        return firstValue();
    case DispId::FirstSubKey:
        return firstSubKey();
    }
    return {};
}

void RegistryControl::selectRoot(std::int16_t index) {
    // Keys below the root give their handles back one by one. The root entry is just cleared, as
    // its handle comes from `rootHandle` and not from the pool. `index` must already be in range.
    while (position_.size() > 1)
        closeTop();
    position_.clear();
    const auto root = static_cast<std::size_t>(index);
    position_.push_back(OpenKey{roots_[root], QString(), 0, rootHandle(root)});
    valueIndex_.reset();
    valueCache_.reset();
}

void RegistryControl::goToPath(const QString& path) {
    // Only a path that exists moves the position; a missing one is an error, not a half walk.
    std::vector<std::size_t> indexes;
    // Paths start at the selected root, not at the current key. Empty parts are skipped, so
    // "\A\\B" means the same as "A\B" and an empty path leads to the root itself.
    std::shared_ptr<Key> key = position_.front().key;
    for (const QString& name : path.split(QChar(u'\\'), Qt::SkipEmptyParts)) {
        const auto index = key->findSubkey(name);
        if (!index)
            throw DispatchError(QStringLiteral("Registry.KeyPath: no key \"%1\" below this root")
                                    .arg(path)
                                    .toStdString());
        indexes.push_back(*index);
        key = key->subkey(*index);
    }
    while (position_.size() > 1)
        closeTop();
    for (std::size_t index : indexes)
        open(index);
    // Needed for an empty path given at the root, where neither `closeTop` nor `open` has run to
    // clear the selection.
    valueIndex_.reset();
    valueCache_.reset();
}

QString RegistryControl::path() const {
    QString result;
    for (std::size_t i = 1; i < position_.size(); ++i) {
        if (i > 1)
            result += QChar(u'\\');
        result += position_[i].name;
    }
    return result;
}

void RegistryControl::enter(const QString& name) {
    if (name.isEmpty())
        return;
    // An unknown name leaves position and selected value as they were, without an error, unlike a
    // write to KeyPath.
    if (const auto index = current().key->findSubkey(name))
        open(*index);
}

void RegistryControl::exit() {
    // The root entry must stay, since `current` and `goToPath` rely on a stack that is never
    // empty.
    if (position_.size() > 1)
        closeTop();
}

bool RegistryControl::firstSubKey() {
    if (current().key->subkeyCount() == 0)
        return false;
    open(0);
    return true;
}

bool RegistryControl::nextSubKey() {
    if (position_.size() < 2)
        return false;
    // Moves to the next sibling, counted in the parent. With 3 subkeys and the cursor on index 2,
    // next is 3, so the answer is false and the last subkey stays open.
    const std::size_t next = current().index + 1;
    if (next >= position_[position_.size() - 2].key->subkeyCount())
        return false;
    // Must come before `open`, which takes the key on top of the stack as the parent.
    closeTop();
    open(next);
    return true;
}

bool RegistryControl::firstValue() {
    valueCache_.reset();
    if (current().key->valueCount() == 0) {
        valueIndex_.reset();
        return false;
    }
    valueIndex_ = 0;
    return true;
}

bool RegistryControl::nextValue() {
    // Without a selection there is nothing to advance from, so FirstValue or a ValueName that
    // exists has to come first. At the end the last value stays selected.
    if (!valueIndex_ || *valueIndex_ + 1 >= current().key->valueCount())
        return false;
    ++*valueIndex_;
    valueCache_.reset();
    return true;
}

void RegistryControl::selectValue(const QString& name) {
    // A name that is not found clears the selection instead of raising an error.
    valueIndex_ = current().key->findValue(name);
    valueCache_.reset();
}

QString RegistryControl::valueName() {
    return valueIndex_ ? current().key->valueName(*valueIndex_) : QString();
}

const Value* RegistryControl::currentValue() {
    if (!valueIndex_)
        return nullptr;
    // Read on first need and kept, so asking for ValueType and then ValueData fetches the value
    // once. The returned pointer holds only until the cache is reset.
    if (!valueCache_)
        valueCache_ = current().key->value(*valueIndex_);
    return &*valueCache_;
}

void RegistryControl::open(std::size_t index) {
    OpenKey& parent = current();
    // The handle is acquired last, so a failure while reading the subkey takes none from the pool.
    // The child is complete before the push, which may move the stack's storage and leave `parent`
    // dangling.
    OpenKey child{parent.key->subkey(index), parent.key->subkeyName(index), index,
                  handles_.acquire()};
    position_.push_back(std::move(child));
    valueIndex_.reset();
    valueCache_.reset();
}

void RegistryControl::closeTop() {
    // Callers make sure that a key below the root is on top. Its handle has to be read before the
    // entry is popped.
    handles_.release(current().handle);
    position_.pop_back();
    valueIndex_.reset();
    valueCache_.reset();
}

} // namespace quernix
