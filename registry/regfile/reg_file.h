#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace quernix::regfile {

// The bytes begin with an export's header line, REGEDIT4 or "Windows Registry Editor Version
// 5.00", in UTF-16LE after a byte-order mark or in UTF-8 with or without one.
bool startsLikeRegFile(QByteArrayView firstBytes);

// Reads an export made by regedit: [ROOT\path] sections (full root names or HKLM, HKCU, HKCR,
// HKU, HKCC), values @= and "name"= with "text", dword:, hex: and hex(N): data, continuation
// lines, ';' comments, and [-key] and "name"=- removing what earlier lines made. The file is
// mapped and each value's data decoded only when it is read. A malformed line is skipped with
// one warning naming the file and the line. Throws SourceError naming the file when it cannot
// be read or is no export.
Roots openFile(const QString& path, const WarningSink& warn);

// The same over bytes held in memory; `displayName` stands for the file in messages.
Roots readBytes(QByteArray bytes, const QString& displayName, const WarningSink& warn);

} // namespace quernix::regfile
