// A Qt generic plugin for the smoke test of the real program: loaded into the
// program through Qt's own plugin mechanism (QT_QPA_GENERIC_PLUGINS), it
// waits for the start dialog, reports it on the standard output and cancels
// it with Escape, as a user would. The program itself knows nothing of it.
#include <QApplication>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kPollMs = 50;
constexpr int kGiveUpPolls = 1200;  // one minute

class Canceller : public QObject {
public:
    explicit Canceller(QObject* parent) : QObject(parent)
    {
        connect(&timer, &QTimer::timeout, this, &Canceller::poll);
        timer.start(kPollMs);
    }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || qstrcmp(widget->metaObject()->className(), "SelectUI") != 0)
                continue;
            std::printf("start dialog shown: modal=%d main-window-visible=%d\n", widget->isModal() ? 1 : 0,
                        anyVisible("MainWindow") ? 1 : 0);
            std::fflush(stdout);
            timer.stop();
            QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            return;
        }
        if (++polls >= kGiveUpPolls) {
            std::printf("no start dialog\n");
            std::fflush(stdout);
            timer.stop();
            QCoreApplication::exit(3);
        }
    }

    static bool anyVisible(const char* className)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0)
                return true;
        }
        return false;
    }

    QTimer timer;
    int polls = 0;
};

}  // namespace

class StartDialogCanceller : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "canceller.json")

public:
    QObject* create(const QString&, const QString&) override
    {
        // No parent: the application deletes the objects of its generic plugins.
        return new Canceller(nullptr);
    }
};

#include "StartDialogCanceller.moc"
