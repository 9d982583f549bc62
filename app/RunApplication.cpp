#include "RunApplication.h"

#include "AppInit.h"
#include "AppResources.h"
#include "CrashHandler.h"
#include "KalmeroDriver.h"
#include "MainWindow.h"
#include "ProgramInstaller.h"
#include "SelectUI.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QStyleFactory>
#include <QTextCodec>

#include <cstdio>
#include <memory>

using kalmero::KalmeroDriver;

namespace {

// Beside the program, so that it is found wherever the program is installed.
const char* const kCrashMessageProgram = "/orvilune-crash-message";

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

// The port is closed by now, so the new program can open it. One that does
// not start gives its place back to the program that ran until now.
void startNewProgram(const QString& program, const StartupHooks& hooks)
{
    const bool started = hooks.startProgram ? hooks.startProgram(program)
                                            : QProcess::startDetached(program, QStringList());
    if (started)
        return;
    std::fprintf(stderr, "cannot start the updated program %s\n", qUtf8Printable(program));
    QString why;
    const QString text =
        ProgramInstaller::restoreBackup(program, &why)
            ? QCoreApplication::translate("RunApplication", "新程序无法启动，原程序已恢复：%1").arg(program)
            : QCoreApplication::translate("RunApplication", "新程序无法启动，原程序也无法恢复（%1），它保存在 %2。")
                  .arg(why, ProgramInstaller::backupFileFor(program));
    if (hooks.tellUser) {
        hooks.tellUser(text);
        return;
    }
    QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
}

}  // namespace

int runApplication(int& argc, char** argv, const StartupHooks& hooks)
{
    QApplication app(argc, argv);
    identifyApplication(app);
    const QString programPath = (argv && argc > 0) ? QString::fromUtf8(argv[0]) : QString();

    CrashHandler::install(QCoreApplication::applicationDirPath() + QLatin1String(kCrashMessageProgram));
    CrashHandler::setEmergencyStop(&KalmeroDriver::emergencyStop);
    AppInit::instance()->start();

    KalmeroDriver::createInstance();

    int exitCode = 0;
    QString restartProgram;
    {
        auto window = std::make_unique<MainWindow>();
        if (hooks.mainWindowCreated)
            hooks.mainWindowCreated(*window);
        auto select = std::make_unique<SelectUI>();
        select->show();
        if (hooks.startDialogShown)
            hooks.startDialogShown(*select);
        exitCode = select->exec();
        if (exitCode == QDialog::Accepted) {
            handOver(*window, *select, programPath);
            window->showMaximized();
            if (hooks.mainWindowShown)
                hooks.mainWindowShown(*window);
            exitCode = QApplication::exec();
        }
        restartProgram = window->pendingRestart();
        // The start dialog first, then the window, which ends the worker.
        select.reset();
        window.reset();
    }
    // Nothing is inside the driver any more: the main window has joined the worker.
    KalmeroDriver::destroyInstance(true);
    CrashHandler::setEmergencyStop(nullptr);
    if (!restartProgram.isEmpty())
        startNewProgram(restartProgram, hooks);
    return exitCode;
}
