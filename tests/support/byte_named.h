#pragma once

#include "registry/model/native_path.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <stdexcept>

namespace quernix::testing {

// Gives a file or folder made under a UTF-8 name a name of raw bytes (e.g. Latin-1) for as long
// as it lives, then its old name back: QTemporaryDir cannot remove a name that is no UTF-8.
class ByteNamed {
public:
    ByteNamed(const QString& path, const QByteArray& name)
        : old_(QFile::encodeName(path)),
          new_(QFile::encodeName(QFileInfo(path).path()) + '/' + name) {
        if (std::rename(old_.constData(), new_.constData()) != 0)
            throw std::runtime_error("cannot rename " + old_.toStdString());
    }
    ~ByteNamed() { std::rename(new_.constData(), old_.constData()); }
    ByteNamed(const ByteNamed&) = delete;
    ByteNamed& operator=(const ByteNamed&) = delete;

    // The new path, as a path from the command line is decoded.
    QString path() const { return decodePath(new_); }

private:
    QByteArray old_;
    QByteArray new_;
};

} // namespace quernix::testing
