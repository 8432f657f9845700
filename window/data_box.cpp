#include "window/data_box.h"

namespace quernix {

DataBox::DataBox(QWidget* parent) : QPlainTextEdit(parent) {
    // A box without the multi-line setting: Tab moves on rather than typing a tab, and a long
    // line scrolls rather than wrapping (wrapping one of a million characters takes the box more
    // than 40 seconds).
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

QString DataBox::text() const {
    if (!document()->isModified())
        return text_;
    return toPlainText().replace(QChar(u'\n'), QStringLiteral("\r\n"));
}

void DataBox::setText(const QString& text) {
    text_ = text;
    setPlainText(text);
    document()->setModified(false);
}

} // namespace quernix
