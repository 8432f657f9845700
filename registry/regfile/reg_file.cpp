#include "registry/regfile/reg_file.h"

#include "registry/model/source_error.h"
#include "registry/names/limits.h"
#include "registry/names/names.h"
#include "registry/names/root_keys.h"
#include "registry/regfile/reg_file_format.h"
#include "registry/regfile/reg_file_key.h"
#include "registry/regfile/reg_file_syntax.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>

namespace quernix::regfile {
namespace {

using detail::hexDigit;
using detail::isBlank;

template <class Char> bool equalsAscii(const Char* p, const Char* end, const char* ascii) {
    const std::size_t size = std::strlen(ascii);
    if (static_cast<std::size_t>(end - p) != size)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(p[i]));
        const auto a = static_cast<char32_t>(ascii[i]);
        if (c != a && !(c >= 'a' && c <= 'z' && c - 32 == a) &&
            !(c >= 'A' && c <= 'Z' && c + 32 == a))
            return false;
    }
    return true;
}

template <class Char> bool startsWithAscii(const Char* p, const Char* end, const char* ascii) {
    const std::size_t size = std::strlen(ascii);
    return static_cast<std::size_t>(end - p) >= size && equalsAscii(p, p + size, ascii);
}

template <class Char> const Char* trimEnd(const Char* begin, const Char* end) {
    while (end != begin && (isBlank(end[-1]) || end[-1] == '\r'))
        --end;
    return end;
}

template <class Char> const Char* findNewline(const Char* p, const Char* end) {
    if constexpr (sizeof(Char) == 2) {
        const qsizetype at = QStringView(p, end - p).indexOf(u'\n');
        return at < 0 ? end : p + at;
    } else {
        const void* at = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        return at ? static_cast<const Char*>(at) : end;
    }
}

// A key name as the export spells it; 8-bit names decoded as UTF-8 where valid.
template <class Char> QString nameText(const Char* p, const Char* end) {
    if constexpr (sizeof(Char) == 2)
        return QString(reinterpret_cast<const QChar*>(p), end - p);
    else
        return detail::decode8Bit(p, static_cast<std::size_t>(end - p));
}

// A root by its full name or its short one, as regedit writes and reads them. A part longer than
// any root name in UTF-8 (three bytes a unit at most) is none, and is not decoded.
template <class Char> std::optional<Root> rootAt(const Char* p, const Char* end) {
    if (static_cast<std::size_t>(end - p) > 3 * LongestRootName)
        return std::nullopt;
    return rootNamed(nameText(p, end));
}

// Whether a name of `raw` code units in the file decodes to at most `limit` UTF-16 code units,
// when each of them takes at most `mostPerUnit` code units in the file; decodes it only when the
// raw length leaves that in doubt, so that a name of any length costs little.
template <class Decode>
bool decodesWithin(std::size_t raw, std::size_t limit, std::size_t mostPerUnit,
                   const Decode& decode) {
    if (raw <= limit)
        return true;
    return raw <= limit * mostPerUnit && static_cast<std::size_t>(decode().size()) <= limit;
}

// UTF-8 takes up to three bytes for a UTF-16 code unit; an escape two code units of the file.
template <class Char> constexpr std::size_t MaxFileUnitsPerUtf16Unit = sizeof(Char) == 2 ? 2 : 3;

// Reads the lines of one export into its roots' keys.
template <class Char> class Reader {
public:
    Reader(std::shared_ptr<const RegFileText> store, const Char* text, std::size_t length,
           const QString& file, const WarningSink& warn)
        : store_(std::move(store)), text_(text), end_(text + length), file_(file),
          warnings_(warn, file, QStringLiteral("malformed lines")) {}

    Roots read();

private:
    void readLine(const Char* begin, const Char* end);
    void readSection(const Char* begin, const Char* end);
    // Splits the path after the root into names_, or skips the line and gives false.
    bool splitPath(const Char* rootEnd, const Char* close);
    void removeNamedKey(Root root);
    void openNamedKey(Root root);
    // How many of names_, root first, the last section's path holds already.
    std::size_t namesSharedWithLastPath() const;
    void readValue(const Char* begin, const Char* end);
    bool readData(const Char* p, const Char* end, ValueSpan& ref);
    void skip(const QString& reason) {
        warnings_.report(
            [&] { return lineWarning(file_, line_, reason + QStringLiteral("; line skipped")); });
    }
    // A section that cannot be placed takes its values with it: told once, when they are
    // counted, at the next section or the end of the file.
    void skipSection(const QString& reason) { skippedSection_ = SkippedSection{line_, reason}; }
    void reportSkippedSection() {
        if (!skippedSection_)
            return;
        const SkippedSection& section = *skippedSection_;
        warnings_.report([&] {
            const QString values = section.values == 1
                                       ? QStringLiteral("its value")
                                       : QStringLiteral("its %1 values").arg(section.values);
            return lineWarning(
                file_, section.line,
                QStringLiteral("%1; the section is skipped with %2").arg(section.reason, values));
        });
        skippedSection_.reset();
    }
    // Continuation lines of a broken hex list are not read as lines of their own; a key line
    // is never one.
    void skipContinuations(const Char* p) {
        const Char* lineEnd = findNewline(p, end_);
        while (lineEnd != end_) {
            const Char* content = trimEnd(p, lineEnd);
            if (content == p || content[-1] != '\\' || detail::opensKey(lineEnd + 1, end_))
                break;
            p = lineEnd + 1;
            lineEnd = findNewline(p, end_);
            ++line_;
        }
        next_ = lineEnd == end_ ? end_ : lineEnd + 1;
    }
    std::uint32_t offset(const Char* p) const { return static_cast<std::uint32_t>(p - text_); }

    std::shared_ptr<const RegFileText> store_;
    const Char* text_;
    const Char* end_;
    const QString& file_;
    WarningCap warnings_;
    std::array<std::shared_ptr<RegFileKey>, RootCount> roots_;
    std::size_t line_ = 1;
    // Where the next line starts; a hex list running over several lines moves it on.
    const Char* next_ = nullptr;
    std::shared_ptr<RegFileKey> current_;
    // Values under a removed or malformed section are dropped with it.
    bool inDroppedSection_ = false;
    struct SkippedSection {
        std::size_t line;
        QString reason;
        std::size_t values = 0;
    };
    std::optional<SkippedSection> skippedSection_;
    // The keys of the last section's path, root first: the next section mostly shares them.
    std::vector<std::shared_ptr<RegFileKey>> path_;
    std::vector<QString> pathNames_;
    // The names of the section being read, as spans of the text.
    std::vector<std::pair<const Char*, const Char*>> names_;
    Root pathRoot_ = Root::ClassesRoot;
};

template <class Char> Roots Reader<Char>::read() {
    const Char* p = text_;
    const Char* eol = findNewline(p, end_);
    const Char* headerEnd = trimEnd(p, eol);
    const bool regedit4 = equalsAscii(p, headerEnd, format::Regedit4Header);
    if (!regedit4 && !equalsAscii(p, headerEnd, format::Version5Header))
        throw SourceError(QStringLiteral("%1: not a registry export: its first line is neither "
                                         "%2 nor \"%3\"")
                              .arg(file_, QLatin1String(format::Regedit4Header),
                                   QLatin1String(format::Version5Header)));
    for (p = eol == end_ ? end_ : eol + 1; p < end_; p = next_) {
        ++line_;
        eol = findNewline(p, end_);
        next_ = eol == end_ ? end_ : eol + 1;
        readLine(p, eol);
    }
    reportSkippedSection();
    warnings_.reportUnreported();
    Roots roots;
    std::copy(roots_.begin(), roots_.end(), roots.begin());
    return roots;
}

template <class Char> void Reader<Char>::readLine(const Char* begin, const Char* end) {
    while (begin != end && isBlank(*begin))
        ++begin;
    end = trimEnd(begin, end);
    if (begin == end || *begin == ';')
        return;
    if (*begin == '[')
        readSection(begin, end);
    else if (*begin == '"' || *begin == '@')
        readValue(begin, end);
    else
        skip(QStringLiteral("neither a [key], a value nor a comment"));
}

template <class Char> void Reader<Char>::readSection(const Char* begin, const Char* end) {
    reportSkippedSection();
    current_ = nullptr;
    inDroppedSection_ = true;
    if (end[-1] != ']')
        return skipSection(QStringLiteral("a key line without its closing ]"));
    const Char* p = begin + 1;
    const Char* close = end - 1;
    const bool removal = p != close && *p == '-';
    if (removal)
        ++p;
    const Char* rootEnd = std::find(p, close, Char('\\'));
    const auto root = rootAt(p, rootEnd);
    if (!root)
        return skipSection(QStringLiteral("the key does not start with a root such as "
                                          "HKEY_LOCAL_MACHINE or HKLM"));
    if (!splitPath(rootEnd, close))
        return;
    if (removal)
        return removeNamedKey(*root);
    openNamedKey(*root);
}

template <class Char> bool Reader<Char>::splitPath(const Char* rootEnd, const Char* close) {
    names_.clear();
    for (const Char* name = rootEnd; name != close;) {
        ++name;
        const Char* nameEnd = std::find(name, close, Char('\\'));
        if (name == nameEnd) {
            // hivexregedit writes a hive's root as [PREFIX\]; Wine's regedit reads a trailing
            // backslash as the key itself.
            if (nameEnd == close)
                break;
            skipSection(QStringLiteral("the key path holds an empty name"));
            return false;
        }
        // Deeper keys cannot exist in a registry; refusing them also keeps a file of one long
        // path from costing memory out of all proportion to its size.
        if (names_.size() == MaxKeyDepth) {
            skipSection(QStringLiteral("the key path is deeper than a registry's %1 levels")
                            .arg(MaxKeyDepth));
            return false;
        }
        if (!decodesWithin(static_cast<std::size_t>(nameEnd - name), MaxKeyNameLength,
                           MaxFileUnitsPerUtf16Unit<Char>,
                           [&] { return nameText(name, nameEnd); })) {
            skipSection(QStringLiteral("a key name is longer than the %1 characters Windows allows")
                            .arg(MaxKeyNameLength));
            return false;
        }
        names_.emplace_back(name, nameEnd);
        name = nameEnd;
    }
    return true;
}

template <class Char> void Reader<Char>::removeNamedKey(Root root) {
    // Only keys that earlier lines of this file made can go.
    path_.clear();
    pathNames_.clear();
    std::shared_ptr<RegFileKey> key = roots_[static_cast<std::size_t>(root)];
    for (std::size_t i = 0; key && i + 1 < names_.size(); ++i)
        key = key->findChild(nameText(names_[i].first, names_[i].second));
    if (key && !names_.empty())
        key->removeChild(nameText(names_.back().first, names_.back().second));
}

template <class Char> void Reader<Char>::openNamedKey(Root root) {
    auto& rootKey = roots_[static_cast<std::size_t>(root)];
    if (!rootKey)
        rootKey = std::make_shared<RegFileKey>(store_);
    if (path_.empty() || pathRoot_ != root) {
        path_.assign(1, rootKey);
        pathNames_.clear();
        pathRoot_ = root;
    }
    const std::size_t shared = namesSharedWithLastPath();
    path_.resize(shared + 1);
    pathNames_.resize(shared);
    for (std::size_t i = shared; i < names_.size(); ++i) {
        QString name = nameText(names_[i].first, names_[i].second);
        path_.push_back(path_.back()->child(name));
        pathNames_.push_back(std::move(name));
    }
    current_ = path_.back();
    inDroppedSection_ = false;
}

template <class Char> std::size_t Reader<Char>::namesSharedWithLastPath() const {
    std::size_t shared = 0;
    while (shared < names_.size() && shared < pathNames_.size()) {
        const auto& [name, nameEnd] = names_[shared];
        bool same;
        if constexpr (sizeof(Char) == 2)
            same = sameName(pathNames_[shared], QStringView(name, nameEnd - name));
        else
            same = sameName(pathNames_[shared], nameText(name, nameEnd));
        if (!same)
            break;
        ++shared;
    }
    return shared;
}

template <class Char> void Reader<Char>::readValue(const Char* begin, const Char* end) {
    if (!current_) {
        if (skippedSection_)
            ++skippedSection_->values;
        else if (!inDroppedSection_)
            skip(QStringLiteral("a value before any [key]"));
        // A dropped hex list's continuation lines are no lines of their own.
        skipContinuations(begin);
        return;
    }
    ValueSpan ref;
    const Char* p = begin;
    if (*p == '@') {
        ref.nameBegin = ref.nameEnd = offset(p);
        ++p;
    } else {
        ++p;
        ref.nameBegin = offset(p);
        while (p != end && *p != '"')
            p += (*p == '\\' && end - p >= 2) ? 2 : 1;
        if (p == end)
            return skip(QStringLiteral("the value name lacks its closing quote"));
        ref.nameEnd = offset(p);
        if (!decodesWithin(ref.nameEnd - ref.nameBegin, MaxValueNameLength,
                           MaxFileUnitsPerUtf16Unit<Char>,
                           [&] { return store_->spelledName(ref); }))
            return skip(QStringLiteral("the value name is longer than the %1 characters Windows "
                                       "allows")
                            .arg(MaxValueNameLength));
        ++p;
    }
    while (p != end && isBlank(*p))
        ++p;
    if (p == end || *p != '=')
        return skip(QStringLiteral("no = after the value name"));
    ++p;
    while (p != end && isBlank(*p))
        ++p;
    if (!readData(p, end, ref))
        return;
    current_->addValue(ref);
}

template <class Char> bool Reader<Char>::readData(const Char* p, const Char* end, ValueSpan& ref) {
    if (p != end && *p == '-' && end - p == 1) {
        ref.form = DataForm::Remove;
        return true;
    }
    if (p != end && *p == '"') {
        ++p;
        ref.dataBegin = offset(p);
        while (p != end && *p != '"')
            p += (*p == '\\' && end - p >= 2) ? 2 : 1;
        if (p == end || p + 1 != end) {
            skip(QStringLiteral("the text does not end in a closing quote"));
            return false;
        }
        ref.dataEnd = offset(p);
        ref.type = regtype::Sz;
        ref.form = DataForm::Text;
        return true;
    }
    if (startsWithAscii(p, end, format::DwordPrefix)) {
        p += std::strlen(format::DwordPrefix);
        std::uint32_t number = 0;
        const Char* digits = p;
        for (; p != end && hexDigit(*p) >= 0 && p - digits < 8; ++p)
            number = number << 4 | static_cast<std::uint32_t>(hexDigit(*p));
        if (p == digits || p != end) {
            skip(QStringLiteral("a dword needs one to eight hex digits"));
            return false;
        }
        ref.dataBegin = number;
        ref.type = regtype::Dword;
        ref.form = DataForm::Dword;
        return true;
    }
    if (startsWithAscii(p, end, format::HexPrefix)) {
        p += std::strlen(format::HexPrefix);
        ref.type = regtype::Binary;
    } else if (startsWithAscii(p, end, format::TypedHexPrefix)) {
        p += std::strlen(format::TypedHexPrefix);
        std::uint32_t type = 0;
        const Char* digits = p;
        for (; p != end && hexDigit(*p) >= 0 && p - digits < 8; ++p)
            type = type << 4 | static_cast<std::uint32_t>(hexDigit(*p));
        if (p == digits || !startsWithAscii(p, end, format::TypedHexEnd)) {
            skip(QStringLiteral("hex(N): needs a type of one to eight hex digits"));
            return false;
        }
        p += std::strlen(format::TypedHexEnd);
        ref.type = type;
    } else {
        skip(QStringLiteral("the data is none of \"text\", dword:, hex: or hex(N):"));
        return false;
    }
    const auto scan = detail::scanHex(p, end_, nullptr);
    if (!scan.ok) {
        skip(QStringLiteral("the hex list holds something other than comma-separated bytes"));
        skipContinuations(p);
        return false;
    }
    ref.dataBegin = offset(p);
    ref.dataEnd = offset(scan.end);
    ref.form = DataForm::Hex;
    line_ += scan.extraLines;
    next_ = scan.end == end_ ? end_ : findNewline(scan.end, end_) + 1;
    if (next_ > end_)
        next_ = end_;
    return true;
}

template <class Char>
Roots readText(std::shared_ptr<RegFileText> store, const Char* text, const QString& file,
               const WarningSink& warn) {
    const std::size_t length = store->length();
    if (length >= std::numeric_limits<std::uint32_t>::max())
        throw SourceError(
            QStringLiteral("%1: too large for a registry export (over 4 GiB)").arg(file));
    const Char* eol = findNewline(text, text + length);
    store->setRegedit4(equalsAscii(text, trimEnd(text, eol), format::Regedit4Header));
    return Reader<Char>(store, text, length, file, warn).read();
}

Roots readExport(std::shared_ptr<RegFileText> store, const QString& file, const WarningSink& warn) {
    store->setChangeNotice(ChangedFileNotice(file, warn));
    store->setFileName(file);
    if (store->encoding() == RegFileText::Encoding::Utf16)
        return readText(store, store->utf16(), file, warn);
    return readText(store, store->utf8(), file, warn);
}

} // namespace

bool startsLikeRegFile(QByteArrayView firstBytes) {
    auto text = RegFileText::fromBytes(firstBytes.toByteArray());
    const auto starts = [](auto* p, std::size_t length) {
        const auto* end = p + length;
        const auto* lineEnd = trimEnd(p, findNewline(p, end));
        return equalsAscii(p, lineEnd, format::Regedit4Header) ||
               equalsAscii(p, lineEnd, format::Version5Header);
    };
    if (text->encoding() == RegFileText::Encoding::Utf16)
        return starts(text->utf16(), text->length());
    return starts(text->utf8(), text->length());
}

Roots openFile(const QString& path, const WarningSink& warn) {
    return readExport(RegFileText::fromFile(path), path, warn);
}

Roots readBytes(QByteArray bytes, const QString& displayName, const WarningSink& warn) {
    return readExport(RegFileText::fromBytes(std::move(bytes)), displayName, warn);
}

} // namespace quernix::regfile
