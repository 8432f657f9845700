/*
 * Parses bytes as a .reg file, visits each key and value of the result through a stack, then
 * returns what the export round trip gives. Input refused with SourceError yields an empty string.
 */
#include "tests/support/reg_file_fuzz_target.h"

#include "registry/model/source_error.h"
#include "registry/regfile/reg_file.h"
#include "tests/support/export_round_trip.h"

#include <cstdlib>
#include <vector>

namespace quernix::testing {

QString readRegFileAndWalk(const QByteArray& bytes) {
    Roots roots;
    try {
        // Bytes held in memory never change: every line must read later as it read at first.
        roots = regfile::readBytes(bytes, QStringLiteral("fuzz.reg"), [](const QString& warning) {
            // Aborting makes a broken promise visible to the fuzzer as a crash.
            if (warning.endsWith(u"what it no longer holds is left out"))
                std::abort();
        });
    } catch (const SourceError&) {
        return {};
    }
    std::vector<std::shared_ptr<Key>> pending;
    for (const auto& root : roots)
        if (root)
            pending.push_back(root);
    while (!pending.empty()) {
        const auto key = std::move(pending.back());
        pending.pop_back();
        for (std::size_t i = 0; i < key->valueCount(); ++i) {
            key->valueName(i);
            key->value(i);
        }
        for (std::size_t i = 0; i < key->subkeyCount(); ++i) {
            key->subkeyName(i);
            pending.push_back(key->subkey(i));
        }
        // Results are ignored; the lookups run on every key, including those without subkeys or
        // values, to exercise the search code.
        key->findSubkey(u"a");
        key->findValue(u"a");
    }
    return exportRoundTrip(roots);
}

} // namespace quernix::testing
