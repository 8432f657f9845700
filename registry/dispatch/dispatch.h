#pragma once

#include "registry/dispatch/variant.h"

#include <QObject>
#include <span>
#include <stdexcept>

namespace quernix {

// The registry control's operations, by dispatch identifier.
enum class DispId : int {
    RootKey = 1,
    KeyPath = 2,
    ValueName = 3,
    ValueType = 4,
    ValueData = 5,
    hKey = 7,
    SubKeyName = 9,
    EnterKey = 10,
    ExitKey = 11,
    NextValue = 16,
    NextSubKey = 18,
    FirstValue = 20,
    FirstSubKey = 21,
};

// The identifier's name, as the control's messages write it; nullptr for a number that is none.
const char* dispatchName(DispId id);

enum class CallKind { Get, Put, Method };

// A call the control cannot take (unknown identifier, wrong form or arguments) or cannot carry out.
class DispatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A control called by identifier, as a window hosts it. A read takes no argument, a write one,
// a method what its operation says.
class Dispatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual Variant invoke(DispId id, CallKind kind, std::span<const Variant> args) = 0;

    Variant get(DispId id) { return invoke(id, CallKind::Get, {}); }
    void put(DispId id, const Variant& value) { invoke(id, CallKind::Put, std::span(&value, 1)); }
    Variant call(DispId id, std::span<const Variant> args = {}) {
        return invoke(id, CallKind::Method, args);
    }
};

} // namespace quernix
