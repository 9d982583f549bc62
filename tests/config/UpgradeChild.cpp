// One program that upgrades one scanner, for the test of two programs that
// upgrade two scanners at once: a settings dialog whose prompts answer OK at
// once, the image chosen with the firmware page's button, and OK pressed.
// Every pause of the flash runner waits (bounded) until the other program
// has made as many, so that both go through the same steps side by side.
//
//   upgrade_child <port> <model> <"-M-" image> <step folder> <own name> <other's name>
//
// Prints what the user was told, one message a line; exits 0 when the
// upgrade ended in success.
#include "AppResources.h"
#include "FixedSerialPorts.h"
#include "KalmeroDriver.h"
#include "RecordingPrompts.h"
#include "Settings.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

constexpr int kStepWaitMs = 10000;
constexpr int kPollMs = 2;
const char* const kDone = "done";

// The steps each program has made, in a file of its own.
class Lockstep {
public:
    Lockstep(const QString& folder, const QString& own, const QString& other)
        : own_(folder + QLatin1Char('/') + own), other_(folder + QLatin1Char('/') + other)
    {
    }

    void step()
    {
        ++steps_;
        publish(QByteArray::number(steps_));
        QElapsedTimer waited;
        waited.start();
        while (!otherCaughtUp() && waited.elapsed() < kStepWaitMs)
            QThread::msleep(kPollMs);
    }

    void finish() { publish(kDone); }

private:
    void publish(const QByteArray& text) const
    {
        QSaveFile file(own_);
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
            file.commit();
    }

    bool otherCaughtUp() const
    {
        QFile file(other_);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = file.readAll();
        return text == kDone || text.toLongLong() >= steps_;
    }

    QString own_;
    QString other_;
    qint64 steps_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initAppResources();
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: upgrade_child port model image step-folder own other\n");
        return 2;
    }
    Lockstep lockstep(args.at(4), args.at(5), args.at(6));

    SettingsDialog dialog;
    auto prompts = std::make_shared<RecordingPrompts>();
    dialog.setPrompts(prompts);
    auto ports = std::make_shared<FixedSerialPorts>();
    SerialPortEntry port;
    port.portName = args.at(1);
    port.systemLocation = args.at(1);
    ports->ports << port;
    dialog.setSerialPortLister(ports);
    dialog.setRunnerPause([&lockstep](int) { lockstep.step(); });
    Settings settings;
    settings.portName = args.at(1);
    settings.model = args.at(2);
    settings.baudRate = 230400;
    settings.firmwareMajor = 2;
    settings.firmwareMinor = 13;
    settings.hardwareVersion = 1;
    dialog.globalSettingsChangedSlot(settings);

    prompts->openFile = args.at(3);
    dialog.findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
    prompts->messages.clear();
    dialog.findChild<QToolButton*>(QStringLiteral("oktoolButton"))->click();
    lockstep.finish();
    kalmero::KalmeroDriver::destroyInstance(true);

    for (const QString& message : qAsConst(prompts->messages))
        std::printf("%s\n", message.toUtf8().constData());
    const bool upgraded =
        !prompts->messages.isEmpty() && prompts->messages.last() == QString::fromUtf8("升级雷达成功");
    return upgraded ? 0 : 1;
}
