#include "window/form1.h"

#include "registry/names/root_keys.h"
#include "window/data_box.h"
#include "window/list_box.h"
#include "window/twips.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

namespace quernix {
namespace {

template <typename Widget> Widget* place(Widget* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* createCaption(QWidget* parent, const char* name, const char* text, const QRect& geometry) {
    return place(new QLabel(QLatin1String(text), parent), name, geometry);
}

// A label with a white background and a single-line border, for data the user cannot edit.
QLabel* createDataLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = place(new QLabel(parent), name, geometry);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    return label;
}

// The layout was drawn for a small dialog font: take the desktop's font, made just small enough
// that every caption shows whole in its place.
void fitFontToCaptions(QWidget& window) {
    constexpr qreal SmallestPointSize = 6.0;
    const QList<QLabel*> captions = window.findChildren<QLabel*>(QRegularExpression("^Label"));
    QFont font = window.font();
    auto fits = [&] {
        const QFontMetrics metrics(font);
        return std::all_of(captions.begin(), captions.end(), [&](const QLabel* caption) {
            return metrics.horizontalAdvance(caption->text()) <= caption->width();
        });
    };
    while (!fits() && font.pointSizeF() - 0.5 >= SmallestPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    window.setFont(font);
}

} // namespace

Form1::Form1(std::unique_ptr<Dispatch> registry, QWidget* parent)
    : QWidget(parent), registry_(registry.release()) {
    registry_->setParent(this);
    registry_->setObjectName(QStringLiteral("Registry"));
    createFrame();
    createControls();
    fitFontToCaptions(*this);
    setTabOrders();
    load();
}

// A fixed tool window. The outer size is the client size here: the frame, whatever the window
// manager makes it, is added around it, so every control stays wholly inside the client area.
void Form1::createFrame() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quernix"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    move(pixels(1035), pixels(1470));
    setFixedSize(pixels(6690), pixels(5490));
}

void Form1::createControls() {
    createCaption(this, "Label1", "Root Key:", twipsRect(240, 150, 705, 255));
    comRoot_ = place(new QComboBox(this), "comRoot", twipsRect(1080, 120, 3735, 315));
    createCaption(this, "Label2", "KeyPath:", twipsRect(240, 795, 705, 255));
    txtPath_ = place(new QLineEdit(this), "txtPath", twipsRect(1080, 720, 3735, 375));
    txtPath_->setReadOnly(true);
    createCaption(this, "Label3", "hKey:", twipsRect(4920, 790, 480, 255));
    txthKey_ = createDataLabel(this, "txthKey", twipsRect(5400, 720, 975, 375));
    createCaption(this, "Label4", "Subkeys:", twipsRect(240, 1200, 705, 255));
    lstSubKey_ = place(new ListBox(this), "lstSubKey", twipsRect(240, 1560, 2895, 2010));
    createCaption(this, "Label5", "Values:", twipsRect(3360, 1200, 705, 255));
    lstValue_ = place(new ListBox(this), "lstValue", twipsRect(3360, 1560, 3015, 2010));
    cmdExitKey_ = place(new QPushButton(QStringLiteral("Exit Key"), this), "cmdExitKey",
                        twipsRect(240, 3720, 1215, 375));
    cmdExitKey_->setAutoDefault(false);
    cmdExitKey_->setDefault(false);
    createCaption(this, "Label7", "Value Type:", twipsRect(3360, 3780, 975, 255));
    txtType_ = createDataLabel(this, "txtType", twipsRect(4440, 3720, 1935, 375));
    createCaption(this, "Label8", "Value Data:", twipsRect(240, 4200, 975, 255));
    txtData_ = place(new DataBox(this), "txtData", twipsRect(240, 4440, 6135, 855));

    // Entries of one line each: a list's layout need not measure every one.
    lstSubKey_->setUniformItemSizes(true);
    lstValue_->setUniformItemSizes(true);
}

void Form1::setTabOrders() {
    QWidget::setTabOrder(comRoot_, lstSubKey_);
    QWidget::setTabOrder(lstSubKey_, lstValue_);
    QWidget::setTabOrder(lstValue_, txtData_);
    QWidget::setTabOrder(txtData_, cmdExitKey_);
    QWidget::setTabOrder(cmdExitKey_, txtPath_);
}

void Form1::connectHandlers() {
    connect(comRoot_, &QComboBox::currentIndexChanged, this, &Form1::chooseRoot);
    connect(lstSubKey_, &ListBox::dblClick, this, &Form1::enterKey);
    connect(cmdExitKey_, &QPushButton::clicked, this, &Form1::exitKey);
    connect(lstValue_, &QListWidget::itemSelectionChanged, this, &Form1::inspectValue);
}

// Filling the list selects its first entry by itself; only the choice of entry 2 afterwards is
// the program's, and it runs the root choice at once.
void Form1::load() {
    // In the order of the roots' handles, so that an entry's position is its root's index.
    for (const RootName& root : RootNames)
        comRoot_->addItem(QLatin1String(root.name));
    connectHandlers();
    comRoot_->setCurrentIndex(static_cast<int>(StartRoot));
    comRoot_->setFocus();
}

void Form1::chooseRoot() {
    registry_->put(DispId::RootKey, static_cast<std::int16_t>(comRoot_->currentIndex()));
    registry_->put(DispId::KeyPath, QString());
    UpdateAll();
}

} // namespace quernix
