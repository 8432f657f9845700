/*
 * Runs the record writer and the security descriptor decoder for their side effects alone: what
 * they produce is thrown away, and only a crash or an escaping exception shows.
 */
#include "tests/support/record_fuzz.h"

#include "registry/hive/security_descriptor.h"
#include "registry/records/record_tree.h"

namespace quernix::testing {
namespace {

class DroppedOutput : public regfile::OutputSink {
public:
    void write(const char*, std::size_t) override {}
};

} // namespace

void writeEveryRecord(const Roots& roots) {
    DroppedOutput out;
    records::RecordWriter writer(out, records::RecordFormat::JsonLines, {});
    records::writeRecordRoots(writer, roots, {});
    writer.finish();
}

void decodeDescriptor(const QByteArray& bytes) {
    // HiveDamage from either decoding or formatting counts as a refusal; other exceptions reach
    // the caller.
    try {
        const hive::SecurityDescriptor descriptor = hive::decodeSecurityDescriptor(hive::ByteView(
            reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())));
        hive::toSddl(descriptor);
    } catch (const hive::HiveDamage&) {
    }
}

} // namespace quernix::testing
