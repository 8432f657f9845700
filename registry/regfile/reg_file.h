#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>

namespace quernix::regfile {

// The keys a registry export holds, root by root; nullptr for a root it never names.
using ExportRoots = std::array<std::shared_ptr<Key>, RootCount>;

// The bytes begin with an export's header line, REGEDIT4 or "Windows Registry Editor Version
// 5.00", in UTF-16LE after a byte-order mark or in UTF-8 with or without one.
bool startsLikeExport(QByteArrayView firstBytes);

// Reads an export made by regedit: [ROOT\path] sections (full root names or HKLM, HKCU, HKCR,
// HKU, HKCC), values @= and "name"= with "text", dword:, hex: and hex(N): data, continuation
// lines, ';' comments, and [-key] and "name"=- removing what earlier lines made. The file is
// mapped and each value's data decoded only when it is read. A malformed line is skipped with
// one warning naming the file and the line. Throws SourceError naming the file when it cannot
// be read or is no export.
ExportRoots openRegFile(const QString& path, const WarningSink& warn);

// The same over bytes held in memory; `displayName` stands for the file in messages.
ExportRoots parseRegBytes(QByteArray bytes, const QString& displayName, const WarningSink& warn);

} // namespace quernix::regfile
