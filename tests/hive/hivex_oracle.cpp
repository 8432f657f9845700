/*
 * Walks one hive through two readers at once and collects where they disagree. hivex opens the
 * file itself, while our side arrives as an already built key tree. An explicit stack pairs each
 * of our keys with hivex's node, starting at the two roots, and a popped pair has its values
 * compared before its subkeys. Subkeys are paired by position and pushed only once their names
 * agree, so a mismatch stops the walk below that point but not beside it.
 */
#include "hivex_oracle.h"

#include <cstdlib>
#include <cstring>
#include <hivex.h>
#include <vector>

namespace quernix::testing {

namespace {

// Owns the hivex handle, which stays null when opening failed; every return path then closes it
// exactly when there is one.
struct HivexHandle {
    hive_h* h = nullptr;
    ~HivexHandle() {
        if (h)
            hivex_close(h);
    }
};

// Owns an array or string that hivex allocated with malloc and left to the caller. A null result
// needs no check, since free accepts null.
template <typename T> struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
};

// hivex hands names back as C strings, so a name stops at its first NUL there.
QString asHivexSees(const QString& name) {
    const qsizetype nul = name.indexOf(QChar(u'\0'));
    return nul < 0 ? name : name.left(nul);
}

struct HivexValue {
    QString name;
    bool dataRead = false;
    std::uint32_t type = 0;
    QByteArray data;
};

} // namespace

Comparison compareWithHivex(const QString& path, const std::shared_ptr<Key>& root) {
    Comparison result;
    HivexHandle hive{hivex_open(path.toLocal8Bit().constData(), 0)};
    if (!hive.h)
        return result;
    result.hivexOpened = true;

    struct Pending {
        std::shared_ptr<Key> ours;
        hive_node_h theirs;
        QString path;
    };
    std::vector<Pending> stack{{root, hivex_root(hive.h), QStringLiteral("(root)")}};
    const auto differ = [&](const QString& where, const QString& what) {
        // Keeps at most 20 differences, so a badly mismatched hive still gives a legible report;
        // the walk and its counters run on past that.
        if (result.differences.size() < 20)
            result.differences << where + QStringLiteral(": ") + what;
    };
    while (!stack.empty()) {
        Pending key = std::move(stack.back());
        stack.pop_back();
        ++result.keys;

        Freed<hive_value_h> values{hivex_node_values(hive.h, key.theirs)};
        if (!values.p) {
            ++result.hivexFailures;
        } else {
            std::vector<HivexValue> theirs;
            // hivex ends its value and child arrays with a zero entry, not a length.
            for (hive_value_h* v = values.p; *v; ++v) {
                Freed<char> name{hivex_value_key(hive.h, *v)};
                if (!name.p) {
                    ++result.hivexFailures;
                    // The entry is dropped, not kept as a blank, so positions line up only if our
                    // reader left it out too.
                    continue;
                }
                HivexValue value;
                value.name = QString::fromUtf8(name.p);
                size_t length = 0;
                // Vendor types lie outside hivex's enum: copy the bits, never load the enum.
                hive_type type = hive_t_none;
                Freed<char> data{hivex_value_value(hive.h, *v, &type, &length)};
                std::memcpy(&value.type, &type, sizeof value.type);
                value.dataRead = data.p != nullptr;
                if (value.dataRead)
                    value.data = QByteArray(data.p, qsizetype(length));
                else
                    ++result.hivexFailures;
                // Kept even when the data could not be read: the name still holds its position,
                // and dataRead false makes the loop below skip type and bytes.
                theirs.push_back(std::move(value));
            }
            const std::size_t count = key.ours->valueCount();
            if (count != theirs.size())
                differ(key.path,
                       QStringLiteral("%1 values, hivex %2").arg(count).arg(theirs.size()));
            // With 3 values against 2, the count is reported and indexes 0 and 1 are still
            // compared.
            for (std::size_t i = 0; i < std::min(count, theirs.size()); ++i) {
                const Value ours = key.ours->value(i);
                ++result.values;
                const HivexValue& their = theirs[i];
                if (asHivexSees(ours.name) != their.name)
                    differ(key.path, QStringLiteral("value %1 is \"%2\", hivex \"%3\"")
                                         .arg(i)
                                         .arg(ours.name, their.name));
                else if (their.dataRead && (ours.type != their.type || ours.data != their.data))
                    differ(key.path, QStringLiteral("value \"%1\": type %2, %3 bytes; hivex type "
                                                    "%4, %5 bytes")
                                         .arg(ours.name)
                                         .arg(ours.type)
                                         .arg(ours.data.size())
                                         .arg(their.type)
                                         .arg(their.data.size()));
            }
        }

        Freed<hive_node_h> children{hivex_node_children(hive.h, key.theirs)};
        if (!children.p) {
            ++result.hivexFailures;
            continue;
        }
        std::vector<std::pair<hive_node_h, QString>> theirs;
        for (hive_node_h* c = children.p; *c; ++c) {
            Freed<char> name{hivex_node_name(hive.h, *c)};
            if (name.p)
                theirs.emplace_back(*c, QString::fromUtf8(name.p));
            else
                ++result.hivexFailures;
        }
        const std::size_t count = key.ours->subkeyCount();
        if (count != theirs.size()) {
            differ(key.path, QStringLiteral("%1 subkeys, hivex %2").arg(count).arg(theirs.size()));
            // With unequal counts the positions no longer pair up, so nothing below this key is
            // walked.
            continue;
        }
        // Pushed last to first, so subkey 0 is popped first. The test precedes the decrement: a
        // count of 2 visits 1 then 0, and 0 visits none without the unsigned index wrapping.
        for (std::size_t i = count; i-- > 0;) {
            const QString name = key.ours->subkeyName(i);
            if (asHivexSees(name) != theirs[i].second) {
                differ(key.path, QStringLiteral("subkey %1 is \"%2\", hivex \"%3\"")
                                     .arg(i)
                                     .arg(name, theirs[i].second));
                continue;
            }
            stack.push_back({key.ours->subkey(i), theirs[i].first, key.path + u'\\' + name});
        }
    }
    return result;
}

} // namespace quernix::testing
