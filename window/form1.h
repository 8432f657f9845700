#pragma once

#include "registry/dispatch/dispatch.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quernix {

class DataBox;
class ListBox;
class PendingEvents;

// The browser's one window: the root list, the view of the current key (path, handle, subkeys,
// values) and the type and data of the value inspected last. Every registry question goes to the
// hosted control "Registry", by dispatch identifier; the browsing position lives there, and the
// window keeps nothing beyond what its controls show. Nothing here catches a failure.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // Hosts the control for the window's whole life and loads the window: the root list filled
    // and HKEY_LOCAL_MACHINE chosen, so the key view is filled before the window first shows.
    explicit Form1(std::unique_ptr<Dispatch> registry, QWidget* parent = nullptr);

    // Brings the key view up to the control's current key. Lets the window process its events
    // between entries; user input that arrives meanwhile is held and handled, in order, after.
    void UpdateAll();

private:
    void createFrame();
    void createControls();
    void setTabOrders();
    void connectHandlers();
    void load();

    void chooseRoot();
    void enterKey();
    void exitKey();
    void inspectValue();

    void listSubkeys(PendingEvents& pendingEvents);
    void listValues(PendingEvents& pendingEvents);
    void showData(std::int32_t code);

    Dispatch* registry_;
    QComboBox* comRoot_ = nullptr;
    QLineEdit* txtPath_ = nullptr;
    QLabel* txthKey_ = nullptr;
    ListBox* lstSubKey_ = nullptr;
    ListBox* lstValue_ = nullptr;
    QPushButton* cmdExitKey_ = nullptr;
    QLabel* txtType_ = nullptr;
    DataBox* txtData_ = nullptr;
};

} // namespace quernix
