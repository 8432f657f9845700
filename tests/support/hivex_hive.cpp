/*
 * Builds hive files for tests through hivex. A minimal hive is laid out byte by byte and saved,
 * then hivex opens that file, takes the keys and values in memory, and writes them back to it on
 * commit. Keys are handled in the order given, each walked down from the root, so parents shared
 * by several keys are made once. A refusal by hivex becomes a std::runtime_error.
 */
#include "tests/support/hivex_hive.h"

#include "tests/support/source_files.h"
#include "tests/support/utf16.h"

#include <QStringList>
#include <cstring>
#include <hivex.h>
#include <memory>
#include <stdexcept>

namespace quernix::testing {
namespace {

void put16(QByteArray& bytes, int at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}
void put32(QByteArray& bytes, int at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// hivex only edits hives, so the tests start from the smallest one Windows would load: a base
// block, one 4 KiB bin with the root key "ROOT", its security cell, and free space.
QByteArray emptyHive(const QString& embeddedName) {
    QByteArray bytes(8192, '\0');
    std::memcpy(bytes.data(), "regf", 4);
    put32(bytes, 4, 1); // sequence numbers, equal: not dirty
    put32(bytes, 8, 1);
    put32(bytes, 20, 1); // version 1.5
    put32(bytes, 24, 5);
    put32(bytes, 32, 1);      // direct memory load format
    put32(bytes, 36, 0x20);   // root cell
    put32(bytes, 40, 0x1000); // hive bins size
    put32(bytes, 44, 1);
    // 31 UTF-16 units take 62 bytes of the 64-byte field, which leaves a zero terminator; a longer
    // path keeps its end.
    const QString name = embeddedName.right(31);
    std::memcpy(bytes.data() + 48, name.utf16(), std::size_t(name.size()) * 2);
    // The checksum is the XOR of the 127 words before offset 508, so it must come after the last
    // change to them. The results 0 and 0xFFFFFFFF are stored as 1 and 0xFFFFFFFE.
    std::uint32_t sum = 0;
    for (int i = 0; i < 508; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes.constData() + i, 4);
        sum ^= word;
    }
    put32(bytes, 508, sum == 0 ? 1 : sum == 0xFFFFFFFF ? 0xFFFFFFFE : sum);

    const int bin = 4096;
    std::memcpy(bytes.data() + bin, "hbin", 4);
    put32(bytes, bin + 8, 0x1000);
    const int nk = bin + 0x20;
    // A negative size marks a cell in use. Size 4, fixed fields 76 and name 4 make 84, rounded up
    // to 88 because cells are multiples of 8; 0x20 + 88 = 0x78, where the security cell starts.
    put32(bytes, nk, std::uint32_t(-88));
    std::memcpy(bytes.data() + nk + 4, "nk", 2);
    put16(bytes, nk + 6, 0x2C); // hive entry, no delete, ASCII name
    put32(bytes, nk + 4 + 28, 0xFFFFFFFF);
    put32(bytes, nk + 4 + 32, 0xFFFFFFFF);
    put32(bytes, nk + 4 + 40, 0xFFFFFFFF);
    put32(bytes, nk + 4 + 44, 0x78); // security cell
    put32(bytes, nk + 4 + 48, 0xFFFFFFFF);
    put16(bytes, nk + 4 + 72, 4);
    std::memcpy(bytes.data() + nk + 4 + 76, "ROOT", 4);
    const int sk = bin + 0x78;
    put32(bytes, sk, std::uint32_t(-48));
    std::memcpy(bytes.data() + sk + 4, "sk", 2);
    put32(bytes, sk + 8, 0x78);
    put32(bytes, sk + 12, 0x78);
    put32(bytes, sk + 16, 1);
    put32(bytes, sk + 20, 20);
    // A self-relative security descriptor with no owner, group or lists.
    put16(bytes, sk + 24, 1);
    put16(bytes, sk + 26, 0x8004);
    // A positive size marks a free cell. It runs from the end of the security cell, 0x78 + 48 =
    // 0xA8, to the end of the bin, leaving no gap.
    put32(bytes, bin + 0xA8, 0x1000 - 0xA8);
    return bytes;
}

struct HiveCloser {
    void operator()(hive_h* h) const { hivex_close(h); }
};

// Looks before adding, since hivex refuses a second child of the same name. Both calls return 0
// when they have no node to give.
hive_node_h childOf(hive_h* h, hive_node_h parent, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (hive_node_h child = hivex_node_get_child(h, parent, utf8.constData()))
        return child;
    if (hive_node_h child = hivex_node_add_child(h, parent, utf8.constData()))
        return child;
    throw std::runtime_error("hivex cannot add key " + name.toStdString());
}

} // namespace

HiveValue text(const QString& name, const QString& text, std::uint32_t type) {
    return HiveValue{name, type, utf16z(text)};
}

HiveValue dword(const QString& name, std::uint32_t number) {
    return HiveValue{name, 4, QByteArray(reinterpret_cast<const char*>(&number), 4)};
}

void writeHivexHive(const QString& file, const QString& embeddedName,
                    const std::vector<HiveKey>& keys) {
    writeFile(file, emptyHive(embeddedName));
    const QByteArray path = file.toLocal8Bit();
    std::unique_ptr<hive_h, HiveCloser> h(hivex_open(path.constData(), HIVEX_OPEN_WRITE));
    if (!h)
        throw std::runtime_error("hivex cannot open " + file.toStdString());
    for (const HiveKey& key : keys) {
        hive_node_h node = hivex_root(h.get());
        for (const QString& name : key.path.split(u'\\', Qt::SkipEmptyParts))
            node = childOf(h.get(), node, name);
        // hive_set_value holds bare pointers, so these UTF-8 names must live until
        // hivex_node_set_values returns.
        std::vector<QByteArray> names;
        std::vector<hive_set_value> values;
        for (const HiveValue& value : key.values)
            names.push_back(value.name.toUtf8());
        for (std::size_t i = 0; i < key.values.size(); ++i)
            values.push_back(hive_set_value{names[i].data(), hive_type(key.values[i].type),
                                            std::size_t(key.values[i].data.size()),
                                            const_cast<char*>(key.values[i].data.constData())});
        // The call replaces all values of the node; skipping it for an empty list keeps what an
        // earlier entry set on the same key.
        if (!values.empty() &&
            hivex_node_set_values(h.get(), node, values.size(), values.data(), 0) != 0)
            throw std::runtime_error("hivex cannot set values of " + key.path.toStdString());
    }
    if (hivex_commit(h.get(), nullptr, 0) != 0)
        throw std::runtime_error("hivex cannot write " + file.toStdString());
}

} // namespace quernix::testing
