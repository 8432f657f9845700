/*
 * Drives a RegWriter through one key's tree or through a whole set of roots. A walk hands each key
 * to a visitor, which writes its path line and then its values, and whose false return keeps the
 * walk from going below that key. Whatever is lost on the way ends up both as a warning and in the
 * returned result. The header and the closing finish() are left to the caller.
 */
#include "registry/regfile/tree_export.h"

#include "registry/model/tree_walk.h"
#include "registry/names/names.h"
#include "registry/names/root_keys.h"

#include <algorithm>
#include <vector>

namespace quernix::regfile {
namespace {

// Sorting brings names that differ only in case next to each other, so one pass over neighbours
// finds them: Path, Alpha, PATH becomes Alpha, Path, PATH. The caller's list is left reordered.
bool hasNamesAlike(std::vector<QString>& names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compareFolded(a, b) < 0; });
    return std::adjacent_find(names.begin(), names.end(), [](const QString& a, const QString& b) {
               return sameName(a, b);
           }) != names.end();
}

} // namespace

bool writeKeyTree(RegWriter& writer, std::shared_ptr<Key> key, const QString& path,
                  std::size_t depth, const WarningSink& warn, WrittenTree* written) {
    WrittenTree counted;
    bool asShown = true;
    const auto notAsShown = [&](const QString& message) {
        asShown = false;
        warn(message);
    };
    // The name of the key last written at each depth below the start, its parent's first.
    std::vector<QString> lastNames;
    walkTree(
        std::move(key), path, depth,
        [&](const WalkedKey& walked) {
            const std::size_t below = walked.depth;
            // Only the sibling visited just before is compared, so this relies on like-named
            // subkeys following each other in the walk. With Foo, its child Bar, then FOO, the
            // entry at depth 1 still holds Foo when FOO arrives.
            if (below < lastNames.size() && sameName(lastNames[below], walked.name))
                notAsShown(QStringLiteral("%1: two subkeys of one key have this name, letter case "
                                          "ignored; an export cannot keep them apart, so they "
                                          "read back as one")
                               .arg(walked.path));
            // Shrinking drops the names below the previous sibling, so that this key's children
            // are not compared with that sibling's.
            lastNames.resize(below + 1);
            lastNames[below] = walked.name.toString();
            // The key the walk starts from is named by its path alone.
            if (walked.depth > 0 && !RegWriter::canNameKey(walked.name)) {
                notAsShown(RegWriter::unnamableKeyWarning(walked.path, walked.name));
                return false;
            }
            // Unlike an unnamable key, this one is still written, with its values and subkeys;
            // only its name changes.
            if (!writer.keepsText(walked.name))
                notAsShown(QStringLiteral("%1: half a UTF-16 surrogate pair in the key's name "
                                          "cannot be written in UTF-8")
                               .arg(walked.path));
            writer.key(walked.path);
            ++counted.keys;
            if (walked.cutOff)
                return false;
            const std::size_t count = walked.key.valueCount();
            std::vector<QString> names;
            std::size_t unnamable = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const Value value = walked.key.value(i);
                if (!RegWriter::canNameValue(value.name)) {
                    notAsShown(RegWriter::unnamableValueWarning(walked.path, value.name));
                    ++unnamable;
                    continue;
                }
                if (!writer.keepsText(value.name))
                    notAsShown(QStringLiteral("%1: half a UTF-16 surrogate pair in the name of "
                                              "value %2 cannot be written in UTF-8")
                                   .arg(walked.path, value.name));
                // A lone value cannot clash, so its name is not copied.
                if (count > 1)
                    names.push_back(value.name);
                writer.value(value);
            }
            counted.values += count - unnamable;
            if (hasNamesAlike(names))
                notAsShown(QStringLiteral("%1: two values have one name, letter case ignored; "
                                          "an export cannot keep them apart, so the later one "
                                          "reads back alone")
                               .arg(walked.path));
            return true;
        },
        warn);
    // Set only after the walk has returned, so an exception from the writer leaves the caller's
    // counts untouched.
    if (written)
        *written = counted;
    return asShown;
}

bool writeRoots(RegWriter& writer, const Roots& roots, const WarningSink& warn) {
    bool asShown = true;
    for (std::size_t i = 0; i < RootCount; ++i) {
        const auto& root = roots[i];
        if (!root || (root->subkeyCount() == 0 && root->valueCount() == 0))
            continue;
        // The call must stay to the left of &&: the other way round, the first root with a loss
        // would keep all later roots from being written.
        asShown =
            writeKeyTree(writer, root, QLatin1String(rootName(static_cast<Root>(i))), 0, warn) &&
            asShown;
    }
    return asShown;
}

} // namespace quernix::regfile
