#pragma once

#include <QByteArray>

namespace quernix::bench {

// Runs `quernix export SOURCE` (output read through a pipe) and `quernix find` of a string that
// occurs nowhere over SOURCE, each as a process of its own with its start-up, and prints their
// times and peak memory beside the targets: export at 200 MB a second or more within 1.2 times
// the memory of opening SOURCE alone (measured as an export of the empty HKEY_DYN_DATA, which
// opens the sources as any command does and writes next to nothing), find within 1 s.
void printCommandFigures(const QByteArray& program, const QByteArray& source);

} // namespace quernix::bench
