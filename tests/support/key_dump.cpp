/*
 * Turns a key tree into text lines by a depth-first walk with its own stack. A key's line comes
 * first, then its values, then its subkeys: a root holding a (with x below it) and b gives "", \a,
 * \a\x, \b.
 */
#include "tests/support/key_dump.h"

#include <vector>

namespace quernix::testing {

QStringList dumpTree(const std::shared_ptr<Key>& root) {
    QStringList lines;
    struct Pending {
        std::shared_ptr<Key> key;
        QString path;
    };
    std::vector<Pending> stack{{root, QString()}};
    while (!stack.empty()) {
        // Moved out before the pop destroys the entry; it also keeps the key alive while the
        // reference below is in use.
        Pending pending = std::move(stack.back());
        stack.pop_back();
        Key& key = *pending.key;
        lines << pending.path;
        for (std::size_t i = 0; i < key.valueCount(); ++i) {
            const Value value = key.value(i);
            lines << QStringLiteral("%1 : %2 = %3 %4")
                         .arg(pending.path, value.name)
                         .arg(value.type)
                         .arg(QString::fromLatin1(value.data.toHex()));
        }
        // Pushed in reverse so that keys come out in list order.
        for (std::size_t i = key.subkeyCount(); i-- > 0;)
            stack.push_back({key.subkey(i), pending.path + u'\\' + key.subkeyName(i)});
    }
    return lines;
}

} // namespace quernix::testing
