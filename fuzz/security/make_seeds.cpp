// Writes the security descriptors the fuzzer starts from into the folder named on the command
// line: the shapes Windows gives registry keys, audit and label entries, and a null list.
#include "tests/support/security_writer.h"
#include "tests/support/seed_folder.h"

using namespace quernix::testing;

int main(int argc, char** argv) {
    const auto arguments = seedArguments(argc, argv);
    if (!arguments)
        return 2;
    const QString system = QStringLiteral("S-1-5-18");
    const QString admins = QStringLiteral("S-1-5-32-544");
    const QString user = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    const std::pair<const char*, QByteArray> seeds[] = {
        {"key", descriptorBytes(0x1400, admins, system,
                                {{{0, 2, 0xf003f, system}, {0, 0x1a, 0xa0000000, user}}})},
        {"audit", descriptorBytes(0, user, user, {{{1, 0, 0x20019, user}}},
                                  {{{2, 0xc0, 0xf003f, QStringLiteral("S-1-1-0")},
                                    {17, 0, 1, QStringLiteral("S-1-16-4096")}}})},
        {"null-list", descriptorBytes(0, {}, {}, std::vector<AceSpec>{})}};
    for (const auto& [name, bytes] : seeds)
        if (!writeSeed(arguments->seeds, QString::fromLatin1(name), bytes))
            return 1;
    return 0;
}
