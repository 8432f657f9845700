/*
 * Finds the key that an absolute registry path or a link leads to, across the files mounted in one
 * namespace. resolve and linkTarget take linksMutex_ and hand the names below \Registry to walk,
 * which starts at the root of a mounted file and uses linkPath to read the target of a link on its
 * way. Results are kept in links_, failures of linkTarget included, so files must be mounted
 * before the first lookup that needs them.
 */
#include "registry/wine/wine_namespace.h"

#include "registry/names/names.h"

namespace quernix::wine::detail {
namespace {

// Wine follows links inside links this deep; the step budget bounds the work a hostile file's
// links can cause however they nest.
constexpr std::size_t MaxLinkDepth = 16;
constexpr std::size_t MaxSteps = 4096;
const QString RegistryPrefix = QStringLiteral("\\Registry\\");

bool startsWithRegistry(QStringView path) {
    return path.size() >= RegistryPrefix.size() &&
           sameName(path.left(RegistryPrefix.size()), RegistryPrefix);
}

QStringList tokens(QStringView path) {
    QStringList result;
    for (const QStringView token : path.split(u'\\', Qt::SkipEmptyParts))
        result.append(token.toString());
    return result;
}

} // namespace

void WineNamespace::mount(QStringList path, std::shared_ptr<WineTree> tree) {
    mounts_.push_back(Mount{std::move(path), std::move(tree)});
}

Place WineNamespace::resolve(QStringView path) {
    if (!startsWithRegistry(path))
        return {};
    const std::lock_guard lock(linksMutex_);
    return walk(tokens(path.mid(RegistryPrefix.size())));
}

Place WineNamespace::linkTarget(WineTree& tree, Ref link) {
    const auto key = std::make_pair(&tree, link);
    const std::lock_guard lock(linksMutex_);
    if (const auto it = links_.find(key); it != links_.end())
        return it->second;
    Place target;
    if (auto path = linkPath(tree, link))
        target = walk(std::move(*path));
    links_.emplace(key, target);
    return target;
}

std::optional<QStringList> WineNamespace::linkPath(WineTree& tree, Ref link) {
    for (const Value& value : tree.readValues(link)) {
        if (!sameName(value.name, LinkValueName))
            continue;
        // The data is UTF-16, two bytes a unit, so an odd last byte is dropped; zeros at the end
        // go too, as they would become part of the last name.
        QString target = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(value.data.constData()), value.data.size() / 2);
        while (target.endsWith(QChar(u'\0')))
            target.chop(1);
        if (!startsWithRegistry(target))
            return std::nullopt;
        return tokens(QStringView(target).mid(RegistryPrefix.size()));
    }
    return std::nullopt;
}

// Needs linksMutex_ held by the caller, as it reads and fills links_. An empty place means that
// the path, or a link on it, leads nowhere.
Place WineNamespace::walk(QStringList path) {
    // Each frame walks one path; meeting a link opens a frame for the link's own path, whose
    // end is where the outer walk goes on.
    struct Frame {
        QStringList path;
        qsizetype next = 0;
        Place at;
        std::pair<WineTree*, Ref> link{nullptr, NoRef};
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{std::move(path), 0, {}, {nullptr, NoRef}});
    std::size_t steps = 0;
    while (true) {
        if (++steps > MaxSteps)
            return {};
        Frame& frame = frames.back();
        if (!frame.at) {
            // For the names Machine, Software, a file mounted at Machine gives its root, and the
            // walk goes on at index 1. If several mounts match, the last one added is taken.
            const Mount* found = nullptr;
            for (const Mount& mount : mounts_) {
                if (mount.path.size() > frame.path.size())
                    continue;
                bool matches = true;
                for (qsizetype i = 0; i < mount.path.size() && matches; ++i)
                    matches = sameName(mount.path[i], frame.path[i]);
                if (matches)
                    found = &mount;
            }
            if (!found)
                return {};
            frame.at = Place{found->tree.get(), found->tree->root()};
            frame.next = found->path.size();
        }
        if (frame.next == frame.path.size()) {
            // Copied first, because pop_back destroys the frame. The outer frame then goes on from
            // the link's target.
            const Place result = frame.at;
            const auto link = frame.link;
            frames.pop_back();
            if (link.first)
                links_.emplace(link, result);
            if (frames.empty())
                return result;
            frames.back().at = result;
            continue;
        }
        WineTree& tree = *frame.at.tree;
        const auto index = tree.findChild(frame.at.node, frame.path[frame.next]);
        if (!index)
            return {};
        // Counts the name as done before a link opens a new frame, so that the outer walk resumes
        // with the name after it.
        ++frame.next;
        const Ref child = tree.child(frame.at.node, *index);
        if (!tree.isLink(child)) {
            frame.at.node = child;
            continue;
        }
        if (const auto known = links_.find({&tree, child}); known != links_.end()) {
            if (!known->second)
                return {};
            frame.at = known->second;
            continue;
        }
        // A link that leads back to itself is not in links_ yet, so it keeps opening frames until
        // this limit ends the walk.
        if (frames.size() > MaxLinkDepth)
            return {};
        auto target = linkPath(tree, child);
        if (!target)
            return {};
        frames.push_back(Frame{std::move(*target), 0, {}, {&tree, child}});
    }
}

} // namespace quernix::wine::detail
