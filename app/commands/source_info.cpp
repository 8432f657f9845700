#include "app/commands/source_info.h"

#include "registry/model/tree_walk.h"
#include "registry/records/filetime.h"
#include "registry/records/json_line.h"
#include "registry/records/line_output.h"

#include <QHash>
#include <QSet>

namespace quernix {

// Keys told apart by what stores them.
inline std::size_t qHash(const KeyIdentity& identity, std::size_t seed = 0) {
    return qHashMulti(seed, identity.store, identity.node);
}

namespace info {
namespace {

// Text as a line of the text output shows it: control characters escaped, so that a damaged
// name cannot break a line or move the cursor. Backslashes stay, as registry paths are full of
// them; JSON Lines holds the text exactly.
QString shown(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString label(const std::string& name) {
    return QString::fromLatin1(name).replace(u'_', u' ');
}

void appendText(std::string& out, const QString& text) {
    out += text.toUtf8().toStdString();
}

void writeTextFields(records::LineOutput& output, const Record& record, const QString& indent) {
    for (const Field& field : record.fields) {
        if (!field.inText)
            continue;
        if (const auto* values = std::get_if<QStringList>(&field.value)) {
            appendText(output.line(), indent + label(field.name) + u':');
            output.endLine();
            for (const QString& value : *values) {
                appendText(output.line(), indent + QStringLiteral("  ") + shown(value));
                output.endLine();
            }
            continue;
        }
        QString value;
        if (const auto* text = std::get_if<QString>(&field.value))
            value = shown(*text);
        else if (const auto* number = std::get_if<std::uint64_t>(&field.value))
            value = QString::number(*number);
        else
            value = QString::number(std::get<std::int64_t>(field.value));
        // A part's heading names it already.
        if (!record.subject.isEmpty() && value == shown(record.subject))
            continue;
        appendText(output.line(), indent + label(field.name) + QStringLiteral(": ") + value);
        output.endLine();
    }
}

void writeJsonRecord(records::LineOutput& output, const QString& source, const Record& record) {
    records::JsonObject object(output.line());
    object.text("record", QString::fromLatin1(record.kind));
    object.text("source", source);
    for (const Field& field : record.fields) {
        if (const auto* text = std::get_if<QString>(&field.value))
            object.text(field.name, *text);
        else if (const auto* number = std::get_if<std::uint64_t>(&field.value))
            object.number(field.name, *number);
        else if (const auto* signedNumber = std::get_if<std::int64_t>(&field.value))
            object.number(field.name, *signedNumber);
        else
            object.strings(field.name, std::get<QStringList>(field.value));
    }
    object.end();
    output.endLine();
}

} // namespace

Record& Record::text(std::string name, QString value) {
    fields.push_back({std::move(name), std::move(value)});
    return *this;
}

Record& Record::number(std::string name, std::uint64_t value) {
    fields.push_back({std::move(name), value});
    return *this;
}

Record& Record::signedNumber(std::string name, std::int64_t value) {
    fields.push_back({std::move(name), value});
    return *this;
}

Record& Record::list(std::string name, QStringList values) {
    fields.push_back({std::move(name), std::move(values)});
    return *this;
}

Record& Record::time(std::string name, std::uint64_t filetime) {
    const auto text = records::filetimeText(filetime);
    fields.push_back({name, text ? *text : QStringLiteral("FILETIME %1 (no date)").arg(filetime)});
    fields.push_back({name + "_filetime", filetime, false});
    return *this;
}

void writeSourceInfo(regfile::OutputSink& sink, const SourceInfo& info, InfoFormat format) {
    records::LineOutput output(sink);
    for (const Record& record : info.records) {
        if (format == InfoFormat::JsonLines) {
            writeJsonRecord(output, info.source, record);
            continue;
        }
        const bool part = &record != &info.records.front();
        appendText(output.line(),
                   part ? QStringLiteral("  %1 %2:").arg(label(record.kind), shown(record.subject))
                        : QStringLiteral("%1: %2").arg(shown(info.source), label(record.kind)));
        output.endLine();
        writeTextFields(output, record, part ? QStringLiteral("    ") : QStringLiteral("  "));
    }
    output.flush();
}

std::map<QString, StoredCounts> countStoredKeys(const std::vector<std::shared_ptr<Key>>& roots,
                                                bool countRoots, const WarningSink& warn) {
    std::map<QString, StoredCounts> counts;
    QSet<KeyIdentity> seen;
    for (const std::shared_ptr<Key>& root : roots) {
        if (!root)
            continue;
        walkTree(
            root, QString(), 0,
            [&](const WalkedKey& walked) {
                if (walked.depth == 0 && !countRoots) {
                    counts[walked.key.storedIn()].values += walked.key.valueCount();
                    return true;
                }
                // A key of its own object's identity may share its address with one freed
                // before; only what a store names is told apart.
                const KeyIdentity identity = walked.key.identity();
                if (identity.store != &walked.key) {
                    if (seen.contains(identity))
                        return false;
                    seen.insert(identity);
                }
                StoredCounts& count = counts[walked.key.storedIn()];
                ++count.keys;
                count.values += walked.key.valueCount();
                if (const auto time = walked.key.lastWritten())
                    count.newest = std::max(count.newest.value_or(0), *time);
                return true;
            },
            warn);
    }
    return counts;
}

} // namespace info
} // namespace quernix
