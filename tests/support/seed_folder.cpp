/*
 * Reads the command line of a program that makes seeds, and writes the seeds; seedArguments makes
 * the folder that writeSeed later opens files in.
 */
#include "tests/support/seed_folder.h"

#include <QFile>
#include <cstdio>

namespace quernix::testing {

std::optional<SeedArguments> seedArguments(int argc, char** argv, const char* from) {
    if (argc != 2 && !(from && argc == 3)) {
        if (from)
            std::fprintf(stderr, "usage: %s FOLDER [%s]\n", argv[0], from);
        else
            std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return std::nullopt;
    }
    SeedArguments arguments{QDir(QString::fromLocal8Bit(argv[1])), {}};
    // Makes the folder itself with its parents; a failure shows once writeSeed cannot open a file.
    arguments.seeds.mkpath(QStringLiteral("."));
    if (argc == 3)
        arguments.drawnFrom = QDir(QString::fromLocal8Bit(argv[2]));
    return arguments;
}

bool writeSeed(const QDir& seeds, const QString& name, const QByteArray& bytes) {
    QFile file(seeds.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace quernix::testing
