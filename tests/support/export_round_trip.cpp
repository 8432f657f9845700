/*
 * Writes the roots as a registry export into memory, reads it back and compares both trees as
 * lines of text. One reference listing serves both encodings, UTF-16 first, and the first
 * difference ends the check. An empty result also stands for trees that were not compared.
 */
#include "tests/support/export_round_trip.h"

#include "registry/model/tree_walk.h"
#include "registry/names/root_keys.h"
#include "registry/regfile/reg_file.h"
#include "registry/regfile/tree_export.h"
#include "tests/support/window_tree.h"

namespace quernix::testing {
namespace {

class StringSink : public regfile::OutputSink {
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

// The count runs on across the roots, so the limit holds for their sum. With maxKeys 2, the third
// key makes the callback return false and leaves keys above the limit.
bool atMost(const Roots& roots, std::size_t maxKeys) {
    std::size_t keys = 0;
    for (std::size_t i = 0; i < RootCount; ++i)
        if (roots[i])
            walkTree(roots[i], QLatin1String(rootName(static_cast<Root>(i))), 0,
                     [&](const WalkedKey&) { return ++keys <= maxKeys; }, {});
    return keys <= maxKeys;
}

} // namespace

QString exportRoundTrip(const Roots& roots, std::size_t maxKeys) {
    if (!atMost(roots, maxKeys))
        return {};
    const std::vector<std::string> shown = windowTree(roots);
    for (const auto encoding : {regfile::ExportEncoding::Utf16, regfile::ExportEncoding::Utf8}) {
        StringSink sink;
        regfile::RegWriter writer(sink, encoding);
        writer.header();
        // A refusal ends the whole check, so the other encoding is not tried either.
        if (!regfile::writeRoots(writer, roots, {}))
            return {};
        writer.finish();
        const std::vector<std::string> back =
            windowTree(regfile::readBytes(sink.bytes, QStringLiteral("export.reg"), {}));
        const char* name = encoding == regfile::ExportEncoding::Utf8 ? "UTF-8" : "UTF-16";
        // Lines are compared before the counts, so the count decides only when one listing is the
        // beginning of the other.
        for (std::size_t i = 0; i < std::min(shown.size(), back.size()); ++i)
            if (shown[i] != back[i])
                return QStringLiteral("the %1 export reads back otherwise at line %2: \"%3\" "
                                      "became \"%4\"")
                    .arg(QLatin1String(name))
                    .arg(i)
                    .arg(QString::fromStdString(shown[i]), QString::fromStdString(back[i]));
        if (shown.size() != back.size())
            return QStringLiteral("the %1 export reads back with %2 lines instead of %3")
                .arg(QLatin1String(name))
                .arg(back.size())
                .arg(shown.size());
    }
    return {};
}

} // namespace quernix::testing
