/*
 * Writes what was recovered from one hive as sections of a .reg export, steering clear of the
 * paths that live keys hold. writeRecoveredReg chooses a section path for each key, and Sections
 * checks the names, opens the section and writes the values. A key's fate passes down to the keys
 * below it through madeAgain and leftOut, which are indexed like records.keys().
 */
#include "app/commands/recovered_reg.h"

#include "registry/hive/hive_records.h"
#include "registry/model/key_lookup.h"

#include <algorithm>

namespace quernix {

namespace {

class Sections {
public:
    Sections(regfile::RegWriter& writer, const HivePlace& place, const QString& hiveName,
             const WarningSink& warn)
        : writer_(writer), base_(placeText(place)), hiveName_(hiveName), warn_(warn) {}
    // Reports lost values once for a hive, when writeRecoveredReg ends. Values under a section
    // that could not be opened are not in the count, because values is not called for them.
    ~Sections() {
        if (lost_ > 0)
            warn_(QStringLiteral("%1: %2 recovered values whose data is lost are left out of the "
                                 "export")
                      .arg(hiveName_, QString::number(lost_)));
    }

    // A section at the names below the hive's place; false when a name cannot be written.
    bool open(const QStringList& names) {
        // Every name is checked before the writer is touched, so a refused key leaves no section
        // behind.
        for (const QString& name : names)
            if (!regfile::RegWriter::canNameKey(name) || !writer_.keepsText(name)) {
                warn_(QStringLiteral("%1: the recovered key %2 cannot be named in an export; "
                                     "left out with what lies below")
                          .arg(hiveName_, names.join(u'\\')));
                return false;
            }
        writer_.key(names.isEmpty() ? base_ : base_ + u'\\' + names.join(u'\\'));
        return true;
    }
    void values(const std::vector<hive::RecoveredValue>& values) {
        for (const hive::RecoveredValue& value : values) {
            if (value.dataLost)
                ++lost_;
            else
                writer_.value(value.value);
        }
    }

private:
    regfile::RegWriter& writer_;
    QString base_;
    QString hiveName_;
    WarningSink warn_;
    std::size_t lost_ = 0;
};

QStringList under(const QString& group, const QStringList& names) {
    return QStringList{recoveredKeyName(), group} + names;
}

} // namespace

QString recoveredKeyName() {
    return QStringLiteral("Recovered by Quernix");
}

// The loop reads the flags at *key.parent while it works on i, so it relies on keys() listing a
// parent ahead of its children.
void writeRecoveredReg(regfile::RegWriter& writer, const hive::DeletedRecords& records,
                       const HivePlace& place, const WarningSink& warn) {
    const std::shared_ptr<Key> liveRoot = records.liveRoot();
    Sections sections(writer, place, records.displayName(), warn);
    const auto& keys = records.keys();
    // Written elsewhere: a key a live key was made again in place of, and all below it; not
    // written at all: a key left out, and all below it.
    std::vector<bool> madeAgain(keys.size(), false);
    std::vector<bool> leftOut(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const hive::RecoveredKey& key = keys[i];
        const QStringList path = records.path(key);
        if (key.parent) {
            madeAgain[i] = madeAgain[*key.parent];
            // Skips open, so a key that cannot be named is warned about once and not again for
            // each key below it.
            if (leftOut[*key.parent]) {
                leftOut[i] = true;
                continue;
            }
        } else if (!key.brokenAt) {
            // Only a key hanging directly from a live one is looked up. If Software\Foo was
            // deleted and a live Software\Foo exists again, it goes to Made again\Software\Foo,
            // and its deleted child Bar follows, whether or not the live key has a Bar.
            madeAgain[i] = liveRoot && findKeyPath(liveRoot, path.join(u'\\')) != nullptr;
        }
        QStringList names = path;
        // The offset of the break becomes a key name, which keeps equal partial paths from
        // different breaks apart.
        if (key.brokenAt)
            names = under(QStringLiteral("Partial paths"),
                          QStringList{hive::fileOffset(*key.brokenAt)} + path);
        else if (madeAgain[i])
            names = under(QStringLiteral("Made again"), path);
        leftOut[i] = !sections.open(names);
        if (!leftOut[i])
            sections.values(key.values);
    }
    // These values are kept away from the live key's own path, where importing them could replace
    // a value it now has.
    for (const hive::LiveKeyValues& key : records.liveKeys())
        if (sections.open(
                under(QStringLiteral("Deleted values of live keys"), records.livePath(key.node))))
            sections.values(key.values);
    for (const hive::RecoveredValue& value : records.unassociated())
        if (sections.open(
                under(QStringLiteral("Values without a key"), {hive::fileOffset(value.offset)})))
            sections.values({value});
}

} // namespace quernix
