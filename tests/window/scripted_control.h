#pragma once

#include "registry/dispatch/dispatch.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace quernix::testing {

// One dispatch call as the window made it.
struct Call {
    DispId id;
    CallKind kind;
    std::vector<Variant> args;
};
QString describe(const Call& call); // "get FirstSubKey", "put RootKey 2", "events", ...

// A stand-in for the registry control: answers from a script (one key's subkeys and values,
// its path, handle, and one value's type and data), and records every call in order. Between
// calls it keeps an event posted, so a pass of the event loop shows up in the log as "events".
class ScriptedControl : public Dispatch {
    Q_OBJECT
public:
    QString path;
    Variant handle = std::int32_t(0x80000002);
    QStringList subkeys;
    QStringList values;
    Variant valueType = std::int32_t(0);
    Variant valueData = QString();
    // Runs after each call is recorded, before it is answered.
    std::function<void(const Call&)> onCall;

    Variant invoke(DispId id, CallKind kind, std::span<const Variant> args) override;

    // Every call described, in order, with "events" where a pass of the event loop came between.
    const QStringList& log() const { return log_; }
    // The log without the passes of the event loop.
    QStringList calls() const;
    void clearLog() { log_.clear(); }

protected:
    void customEvent(QEvent* event) override;

private:
    Variant answer(DispId id, CallKind kind);
    void markEvents();

    QStringList log_;
    qsizetype subkeyCursor_ = -1;
    qsizetype valueCursor_ = -1;
    bool markPosted_ = false;
};

} // namespace quernix::testing
