#pragma once

#include <QPlainTextEdit>

namespace quernix {

// The value's data: an editable box that shows line breaks as lines yet gives back its text
// exactly as it was set, CR LF included (a text document keeps only paragraphs). Once the user
// edits it, its text is what is shown, lines joined by CR LF.
class DataBox : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit DataBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

private:
    QString text_;
};

} // namespace quernix
