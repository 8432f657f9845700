#pragma once

#include "registry/model/changed_file.h"
#include "registry/model/file_bytes.h"
#include "registry/model/key.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace quernix::regfile {

// How a value's data is written in the export.
enum class DataForm : std::uint8_t { Text, Dword, Hex, Remove };

// Where one value line of an export lies in its text, in code units from the text's start; the
// name and data are decoded from there when the value is read.
struct ValueSpan {
    std::uint32_t nameBegin = 0;
    std::uint32_t nameEnd = 0;
    // For a dword, dataBegin holds the number itself.
    std::uint32_t dataBegin = 0;
    std::uint32_t dataEnd = 0;
    std::uint32_t type = regtype::None;
    DataForm form = DataForm::Text;
};

// The text of an export, mapped from its file or held in memory, with the facts its header gave:
// UTF-16LE or 8-bit text, and whether it is a REGEDIT4 file (whose hex(2) and hex(7) data hold
// single-byte text).
class RegFileText {
public:
    enum class Encoding { Utf8, Utf16 };

    // The file mapped; throws SourceError naming it when it cannot be read.
    static std::shared_ptr<RegFileText> fromFile(const QString& path);
    static std::shared_ptr<RegFileText> fromBytes(QByteArray bytes);
    explicit RegFileText(std::shared_ptr<const FileBytes> bytes);

    Encoding encoding() const { return encoding_; }
    // The text after the byte-order mark, in code units of the encoding.
    const char16_t* utf16() const { return reinterpret_cast<const char16_t*>(text_); }
    const char* utf8() const { return reinterpret_cast<const char*>(text_); }
    std::size_t length() const { return length_; }

    void setRegedit4(bool regedit4) { regedit4_ = regedit4; }
    // The file as its source was named, which its keys are stored in.
    void setFileName(QString name) { fileName_ = std::move(name); }
    const QString& fileName() const { return fileName_; }
    void setChangeNotice(ChangedFileNotice notice) { changed_ = std::move(notice); }

    // Whether the value's line still reads as it did when the file was opened: the marks that
    // bound its name and data are where they were. When they are not, the file changed on disk,
    // which is told once.
    bool holds(const ValueSpan& ref) const;
    // Both empty when the line no longer holds the value.
    QString name(const ValueSpan& ref) const;
    // The name as the line spells it, decoded, for the reader while the file is read.
    QString spelledName(const ValueSpan& ref) const;
    Value value(const ValueSpan& ref) const;

private:
    std::shared_ptr<const FileBytes> bytes_;
    const unsigned char* text_ = nullptr;
    std::size_t length_ = 0;
    Encoding encoding_ = Encoding::Utf8;
    QString fileName_;
    bool regedit4_ = false;
    ChangedFileNotice changed_;
};

} // namespace quernix::regfile
