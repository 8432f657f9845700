#pragma once

#include "registry/model/key.h"
#include "registry/regfile/output_sink.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>

namespace quernix::regfile {

// UTF-16LE with a byte-order mark and CR LF line ends, as regedit writes an export; or UTF-8
// with neither mark nor CR, for grep and diff.
enum class ExportEncoding { Utf16, Utf8 };

// Writes a version 5.00 registry export line by line, as regedit lays one out: the header, then
// each key's [path] line followed by its value lines and a blank line. Text is held in a buffer
// of bounded size, in the export's encoding, and handed to the sink as it fills, so memory does
// not grow with the export.
// Every call may throw the sink's WriteError; the export is complete only after finish().
class RegWriter {
public:
    RegWriter(OutputSink& sink, ExportEncoding encoding);

    void header();
    // A [path] line; the path is the root's full name and the key names below it.
    void key(QStringView path);
    // A [-path] line, removing the key and everything below it.
    void removedKey(QStringView path);
    // A value line: "text" for a string that every reader gets back exactly (its terminating
    // NUL and nothing else, no CR or LF), dword: for a 4-byte DWORD, hex: or hex(N): for any
    // other data, wrapped at 80 columns with \ continuation lines.
    void value(const Value& value);
    // A "name"=- line, removing the value.
    void removedValue(QStringView name);
    // The closing blank line, and everything still buffered handed to the sink.
    void finish();

    // Whether a key can be named in a [path] line so that it reads back as itself: not empty,
    // with no backslash (which separates names), no line break and no NUL (see canNameValue).
    static bool canNameKey(QStringView name);
    // The warning for the key at `path`, named `name`, that canNameKey refuses: what is wrong
    // with the name, and that it is left out with what lies below.
    static QString unnamableKeyWarning(QStringView path, QStringView name);
    // Whether a value's name can be written: it holds no NUL, which no escape writes and at which
    // Wine's regedit stops reading the whole file.
    static bool canNameValue(QStringView name);
    // The warning for the value of the key at `path` that canNameValue refuses, its NULs shown
    // as \0: it is left out.
    static QString unnamableValueWarning(QStringView path, QStringView name);
    // Whether a name reads back as itself in this encoding: UTF-8 cannot carry half of a
    // surrogate pair.
    bool keepsText(QStringView text) const;

private:
    void section(char16_t marker, QStringView path);
    // Writes @= or "name"= and returns the columns taken.
    std::size_t valueName(QStringView name);
    std::size_t escaped(QStringView text);
    // The text a value is written as between quotes, or nothing when it must go as hex.
    std::optional<QString> quotedText(const Value& value) const;
    void hex(std::uint32_t type, const QByteArray& data, std::size_t column);
    void dword(const QByteArray& data);
    // One ASCII character, a run of ASCII, a run of any text.
    void put(char16_t c);
    void ascii(const char* text);
    void text(const char16_t* begin, const char16_t* end);
    template <typename Unit>
    void hexChunk(std::basic_string<Unit>& buffer, const unsigned char* bytes, std::size_t from,
                  std::size_t to, std::size_t size, std::size_t& column);
    std::size_t buffered() const;
    void endLine();
    void flush();

    OutputSink& sink_;
    ExportEncoding encoding_;
    // The one of the two that the encoding uses.
    std::u16string utf16_;
    std::string utf8_;
    QStringEncoder toUtf8_;
    bool inSection_ = false;
};

} // namespace quernix::regfile
