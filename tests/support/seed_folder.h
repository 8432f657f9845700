#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <optional>

namespace quernix::testing {

// What a program that makes a fuzzer's seeds is told: the folder to write them into (made when
// missing), and a folder of real files to draw seeds from, where it takes one.
struct SeedArguments {
    QDir seeds;
    std::optional<QDir> drawnFrom;
};

// Reads `FOLDER [FROM]`, FROM only where `from` names it for the usage line; nothing after
// printing the usage for other arguments.
std::optional<SeedArguments> seedArguments(int argc, char** argv, const char* from = nullptr);

// Writes one seed; false when it cannot be written whole.
bool writeSeed(const QDir& seeds, const QString& name, const QByteArray& bytes);

} // namespace quernix::testing
