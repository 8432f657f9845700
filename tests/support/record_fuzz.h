#pragma once

#include "registry/model/roots.h"

#include <QByteArray>

namespace quernix::testing {

// What the fuzzers do with the records of a source: writes every root as JSON Lines, every key's
// stored facts and every value's data decoded on the way, and drops the output. (CSV differs
// only in how the same fields are quoted, which its unit tests cover.)
void writeEveryRecord(const Roots& roots);

// What the security descriptor fuzzer does with one input: decodes it and writes it as SDDL;
// a refusal is fine.
void decodeDescriptor(const QByteArray& bytes);

} // namespace quernix::testing
