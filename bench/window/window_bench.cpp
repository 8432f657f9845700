// Times the refresh of a key with many subkeys and values, through the real control, with the
// window shown on the offscreen platform so that every pass of pending events repaints.
#include "registry/control/registry_control.h"
#include "registry/model/memory_key.h"
#include "window/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace quernix;

// A key whose subkeys and values are made up as they are asked for, in name order.
class GeneratedKey : public Key {
public:
    explicit GeneratedKey(std::size_t count) : count_(count) {}

    std::size_t subkeyCount() override { return count_; }
    QString subkeyName(std::size_t index) override { return name(u"Key", index); }
    std::shared_ptr<Key> subkey(std::size_t) override { return leaf_; }

    std::size_t valueCount() override { return count_; }
    QString valueName(std::size_t index) override { return name(u"Value", index); }
    Value value(std::size_t index) override {
        return Value{valueName(index), regtype::Dword, QByteArray(4, '\0')};
    }

private:
    static QString name(const char16_t* stem, std::size_t index) {
        return QString::fromUtf16(stem) + QString::number(index).rightJustified(7, u'0');
    }

    std::size_t count_;
    std::shared_ptr<Key> leaf_ = std::make_shared<MemoryKey>();
};

// Counts the paint events of the lists, to show that they go on repainting during a refresh.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Figures {
    double bestSeconds;
    int paintsPerRefresh;
};

// Enters the key, then times refreshes of it; the best of a few runs.
Figures refresh(Form1& form, Dispatch& registry, const QString& key, int runs) {
    registry.put(DispId::KeyPath, key);
    PaintCounter counter;
    for (auto* list : form.findChildren<QListWidget*>())
        list->viewport()->installEventFilter(&counter);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        form.UpdateAll();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
    }
    return {*std::min_element(seconds.begin(), seconds.end()), counter.paints / runs};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The sizes can be given as arguments, to look at smaller ones.
    const QStringList arguments = app.arguments();
    const std::size_t Small = arguments.size() > 1 ? arguments[1].toULong() : 100'000;
    const std::size_t Large = arguments.size() > 2 ? arguments[2].toULong() : 2 * Small;
    Roots roots = emptyRoots();
    auto machine = std::make_shared<MemoryKey>();
    machine->mount(QStringLiteral("Small"), std::make_shared<GeneratedKey>(Small));
    machine->mount(QStringLiteral("Large"), std::make_shared<GeneratedKey>(Large));
    rootOf(roots, Root::LocalMachine) = machine;
    auto control = std::make_unique<RegistryControl>(roots);
    Dispatch& registry = *control;
    Form1 form(std::move(control));
    form.show();
    QApplication::processEvents();

    const int runs = 5;
    const Figures small = refresh(form, registry, QStringLiteral("Small"), runs);
    const Figures large = refresh(form, registry, QStringLiteral("Large"), runs);
    const auto* subkeys = form.findChild<QListWidget*>(QStringLiteral("lstSubKey"));
    const auto* values = form.findChild<QListWidget*>(QStringLiteral("lstValue"));

    for (const auto& [count, figures] : {std::pair(Small, small), std::pair(Large, large)})
        std::printf("refresh of %zu subkeys and %zu values: %.3f s (best of %d), lists painted "
                    "%d times during it\n",
                    count, count, figures.bestSeconds, runs, figures.paintsPerRefresh);
    std::printf("ratio %.2f (target at most 2.2); lists now hold %d and %d entries\n",
                large.bestSeconds / small.bestSeconds, subkeys->count(), values->count());
    return subkeys->count() == static_cast<int>(Large) && values->count() == static_cast<int>(Large)
               ? 0
               : 1;
}
