/*
 * Answers the window's calls from preset lists and values while logging each call as text. A call
 * is logged first, then an event mark is posted, then the test's hook runs, and last the answer is
 * worked out. Two cursors, one for subkeys and one for values, carry the enumeration from call to
 * call. The posted mark reaches the log only when the window lets events run.
 */
#include "scripted_control.h"

#include <QCoreApplication>
#include <QEvent>

namespace quernix::testing {
namespace {

const QEvent::Type EventsMark = static_cast<QEvent::Type>(QEvent::registerEventType());

QString idName(DispId id) {
    // An id without a name is logged as its number.
    if (const char* name = dispatchName(id))
        return QString::fromLatin1(name);
    return QString::number(static_cast<int>(id));
}

QString kindName(CallKind kind) {
    switch (kind) {
    case CallKind::Get:
        return "get";
    case CallKind::Put:
        return "put";
    case CallKind::Method:
        return "call";
    }
    return QString();
}

// Arguments shown with their type, so a 16-bit index is told from a 32-bit one.
QString argumentText(const Variant& value) {
    if (std::holds_alternative<std::int16_t>(value))
        return QStringLiteral("i16:%1").arg(toText(value));
    if (std::holds_alternative<QString>(value))
        return QStringLiteral("\"%1\"").arg(toText(value));
    return QStringLiteral("%1:%2").arg(typeName(value), toText(value));
}

} // namespace

QString describe(const Call& call) {
    QString text = kindName(call.kind) + u' ' + idName(call.id);
    for (const Variant& arg : call.args)
        text += u' ' + argumentText(arg);
    return text;
}

Variant ScriptedControl::invoke(DispId id, CallKind kind, std::span<const Variant> args) {
    // The arguments are copied, as a span only borrows them.
    const Call call{id, kind, std::vector<Variant>(args.begin(), args.end())};
    log_ << describe(call);
    markEvents();
    // Running before the answer, the hook can still change what this call returns.
    if (onCall)
        onCall(call);
    return answer(id, kind);
}

Variant ScriptedControl::answer(DispId id, CallKind kind) {
    switch (id) {
    case DispId::KeyPath:
        return kind == CallKind::Get ? Variant(path) : Variant();
    case DispId::hKey:
        return handle;
    case DispId::FirstSubKey:
        subkeyCursor_ = 0;
        return !subkeys.isEmpty();
    case DispId::NextSubKey:
        // With two subkeys the cursor goes to 1, true, then to 2, false.
        return ++subkeyCursor_ < subkeys.size();
    case DispId::SubKeyName:
        // A cursor past the end gives an empty string.
        return subkeys.value(subkeyCursor_);
    case DispId::FirstValue:
        valueCursor_ = 0;
        return !values.isEmpty();
    case DispId::NextValue:
        return ++valueCursor_ < values.size();
    case DispId::ValueName:
        return kind == CallKind::Get ? Variant(values.value(valueCursor_)) : Variant();
    case DispId::ValueType:
        return valueType;
    case DispId::ValueData:
        return valueData;
    default:
        return {};
    }
}

QStringList ScriptedControl::calls() const {
    QStringList result = log_;
    result.removeAll(QStringLiteral("events"));
    return result;
}

void ScriptedControl::markEvents() {
    // One mark waits at a time, so several calls before the next event run log a single "events".
    if (markPosted_)
        return;
    markPosted_ = true;
    // The event queue takes ownership of the posted event and deletes it.
    QCoreApplication::postEvent(this, new QEvent(EventsMark));
}

void ScriptedControl::customEvent(QEvent* event) {
    if (event->type() != EventsMark)
        return;
    markPosted_ = false;
    log_ << QStringLiteral("events");
}

} // namespace quernix::testing
