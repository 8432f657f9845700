/*
 * Maps each dispatch identifier to the name used for it in messages, spelled as its enumerator is.
 */
#include "registry/dispatch/dispatch.h"

namespace quernix {

const char* dispatchName(DispId id) {
    switch (id) {
    case DispId::RootKey:
        return "RootKey";
    case DispId::KeyPath:
        return "KeyPath";
    case DispId::ValueName:
        return "ValueName";
    case DispId::ValueType:
        return "ValueType";
    case DispId::ValueData:
        return "ValueData";
    case DispId::hKey:
        return "hKey";
    case DispId::SubKeyName:
        return "SubKeyName";
    case DispId::EnterKey:
        return "EnterKey";
    case DispId::ExitKey:
        return "ExitKey";
    case DispId::NextValue:
        return "NextValue";
    case DispId::NextSubKey:
        return "NextSubKey";
    case DispId::FirstValue:
        return "FirstValue";
    case DispId::FirstSubKey:
        return "FirstSubKey";
    }
    // Reached by a number cast to DispId that matches no enumerator, such as 6 or 8; callers must
    // check for the null pointer before printing it.
    return nullptr;
}

} // namespace quernix
