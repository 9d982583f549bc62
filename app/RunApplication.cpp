#include "RunApplication.h"

#include "AppInit.h"
#include "AppResources.h"
#include "CrashHandler.h"
#include "KalmeroDriver.h"
#include "MainWindow.h"
#include "ProgramHandOver.h"
#include "ProgramInstaller.h"
#include "ProgramTakeOver.h"
#include "SelectUI.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QStyleFactory>
#include <QTextCodec>
#include <QTimer>

#include <memory>

using kalmero::KalmeroDriver;

namespace {

// Beside the program, so that it is found wherever the program is installed.
const char* const kCrashMessageProgram = "/orvilune-crash-message";
// A new program that the previous version did not install ends so.
constexpr int kNotInstalledExitCode = 3;

void identifyApplication(QApplication& app)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
    initAppResources();
    app.setWindowIcon(QIcon(QStringLiteral(":/images/app.png")));
    QCoreApplication::setOrganizationName(QStringLiteral("FNX"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvilune.net"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvilune"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// The start dialog's results go to the main window in this order.
void handOver(MainWindow& window, SelectUI& select, const QString& programPath)
{
    window.initFromSelect(&select);
    if (select.deviceModel.contains(QLatin1String("M7")) || select.deviceModel.contains(QLatin1String("R5")))
        window.motorDir(select.clockwise);
    window.DeviceStatusInfo(select.deviceModel, select.infoText, select.rateCode, select.frequency);
    window.modelVersion(select.firmwareMajor, select.firmwareMinor, select.hardwareVersion);
    window.setAppPath(programPath);
}

// Started by an update of the previous version, this program says that it
// runs once its windows are up and the start dialog waits for the user; when
// the previous version then does not install it, it ends. Any other start
// removes what an update cut short left.
void takeOverFromPreviousVersion(ProgramTakeOver& takeOver, SelectUI& select, bool* notInstalled)
{
    if (!takeOver.invited()) {
        ProgramTakeOver::tidyUp(ProgramInstaller::programFileFor(QCoreApplication::applicationFilePath()));
        return;
    }
    QTimer::singleShot(0, &select, [&takeOver, notInstalled] {
        takeOver.confirm([notInstalled](bool installed) {
            if (installed)
                return;
            *notInstalled = true;
            QCoreApplication::exit(kNotInstalledExitCode);
        });
    });
}

}  // namespace

int runApplication(int& argc, char** argv, const StartupHooks& hooks)
{
    QApplication app(argc, argv);
    identifyApplication(app);
    // A new program started from its staging name is the program it is
    // installed as.
    const QString programPath =
        (argv && argc > 0) ? ProgramInstaller::programFileFor(QString::fromUtf8(argv[0])) : QString();

    ProgramTakeOver takeOver;

    CrashHandler::install(QCoreApplication::applicationDirPath() + QLatin1String(kCrashMessageProgram));
    CrashHandler::setEmergencyStop(&KalmeroDriver::emergencyStop);
    AppInit::instance()->start();

    KalmeroDriver::createInstance();

    int exitCode = 0;
    {
        auto window = std::make_unique<MainWindow>();
        if (hooks.mainWindowCreated)
            hooks.mainWindowCreated(*window);
        auto select = std::make_unique<SelectUI>();
        select->show();
        bool notInstalled = false;
        takeOverFromPreviousVersion(takeOver, *select, &notInstalled);
        if (hooks.startDialogShown)
            hooks.startDialogShown(*select);
        exitCode = select->exec();
        if (exitCode == QDialog::Accepted && !notInstalled) {
            handOver(*window, *select, programPath);
            window->showOnScreen();
            if (hooks.mainWindowShown)
                hooks.mainWindowShown(*window);
            if (!notInstalled)
                exitCode = QApplication::exec();
        }
        // The previous version waits for this program's answer.
        takeOver.finish(ProgramHandOver::kExchangeTimeoutMs);
        if (notInstalled) {
            exitCode = kNotInstalledExitCode;
        } else {
            // An update that waited for the end of a device operation is not
            // lost when the program ends first; one still downloading is
            // dropped.
            window->programUpdate().programEnding();
        }
        // The start dialog first, then the window, which ends the worker.
        select.reset();
        window.reset();
    }
    // Nothing is inside the driver any more: the main window has joined the worker.
    KalmeroDriver::destroyInstance(true);
    CrashHandler::setEmergencyStop(nullptr);
    return exitCode;
}
