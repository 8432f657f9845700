#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quernix::testing {

// The test installation (see writeTestInstallation) as a folder and on disk images of every kind
// Quernix reads, made once per program by make_test_images.sh in a scratch folder that lives as
// long as the program. Where the shared fixtures are, Bob's classes are a real dirty hive beside
// its two logs, so that a replay reads its logs through the image's file system. The differencing
// disks child.vhd, sectors.vhd and child.vhdx lie over parent.vhd and parent.vhdx, which hold an
// older state.
struct TestImages {
    QString folder;     // the installation as a folder
    QString dir;        // where the images are
    QString skipReason; // why there are none (the volume cannot be mounted here); else empty
    bool dirtyHive = false;

    QString image(const QString& name) const { return dir + u'/' + name; }
};

const TestImages& testImages();

// A file at the root of the volume beside the installation, larger than a walk in order reads
// ahead through the file's own handle, so that reading it in order has readers of their own
// read ahead through handles of their own on the image: its bytes.
inline constexpr char LargeFileName[] = "large.bin";
inline constexpr qsizetype LargeFileSize = qsizetype(6) << 20;
QByteArray largeFileBytes();

// The images of the installation, one of each kind: a file name in TestImages::dir, and what
// it is.
struct ImageKind {
    const char* file;
    const char* kind;
};
extern const ImageKind ImageKinds[17];

} // namespace quernix::testing
