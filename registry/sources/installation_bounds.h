#pragma once

#include <QString>
#include <optional>

namespace quernix {

// The folder of a Windows installation, and whether a path found in it really lies inside: a
// symbolic link there may lead anywhere (a profile to someone else's files, a hive to
// /etc/passwd), while links that stay inside, as a mounted volume has, keep working.
class InstallationBounds {
public:
    explicit InstallationBounds(const QString& dir);

    // Where `path` really leads when that is outside the folder; nullopt when it stays inside or
    // leads nowhere (a missing file then fails to open as any missing file does).
    std::optional<QString> outsideTarget(const QString& path) const;

private:
    QString root_;
};

} // namespace quernix
