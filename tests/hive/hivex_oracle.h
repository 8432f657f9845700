#pragma once

#include "registry/model/key.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quernix::testing {

// What walking a hive beside hivex found: the differences, and how often hivex itself failed.
struct Comparison {
    bool hivexOpened = false;
    QStringList differences;
    int hivexFailures = 0; // keys, names or data hivex could not read (not compared)
    int keys = 0;
    int values = 0;
};

// Opens `path` with hivex and walks it beside `root`: every key's subkey names and every
// value's name, type and bytes must agree. Entries hivex cannot read are expected to be left
// out by our reader (for names) or are compared by name and type only (for data).
Comparison compareWithHivex(const QString& path, const std::shared_ptr<Key>& root);

} // namespace quernix::testing
