/*
 * Runs the main window against an emulated scanner, with the test body acting on the GUI thread.
 * SetUp clears the stored preferences, starts the emulator and publishes its link before it builds
 * the driver object, window and dialog. A test then hands the dialog's choices to the window and
 * triggers the connect action. Revolutions return from the worker as queued signals, so the
 * waiting helpers process events while they poll the spy. TearDown removes the window before the
 * driver and the emulators.
 */
#include "WindowFixture.h"

#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "PolarCurve.h"
#include "PortList.h"
#include "PreferenceStore.h"
#include "ScanData.h"
#include "SelectUI.h"
#include "ui_SelectUI.h"
#include "ProcessEventsUntil.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTranslator>
#include <qwt_text_label.h>

using kalmero::KalmeroDriver;

const WindowLook kWindowLooks[4] = {
    {"lightblue", false},
    {"lightblue", true},
    {"darkblack", false},
    {"darkblack", true},
};

void PrintTo(const WindowLook& look, std::ostream* os)
{
    *os << look.skin << (look.english ? "_English" : "_Chinese");
}

// GoogleTest accepts letters, digits and underscores in these names; {"darkblack", true} gives
// darkblack_English.
std::string lookName(const ::testing::TestParamInfo<WindowLook>& info)
{
    return std::string(info.param.skin) + (info.param.english ? "_English" : "_Chinese");
}

void RevolutionSpy::onScan(QVector<node_info>& info)
{
    // Stored before the hook runs, so afterEach finds the new revolution at the back.
    revolutions.push_back(info);
    if (afterEach)
        afterEach();
}

void WindowFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    QSettings(QString::fromLatin1(PreferenceStore::kOrganisation),
              QString::fromLatin1(PreferenceStore::kApplication))
        .clear();
    linkPath = dir.filePath(QStringLiteral("scanner0"));
    startEmulator();
    // Set before the window and dialog are built, so the link path is in the environment whenever
    // ports are listed.
    qputenv(PortList::kExtraPortsVariable, linkPath.toLocal8Bit());

    KalmeroDriver::createInstance();
    makeWindow();
    select = new SelectUI();
}

void WindowFixture::makeWindow()
{
    delete window;
    window = new MainWindow();
    MainWindow::Prompts prompts;
    // Answers at once instead of opening a modal box, which would block the test body.
    prompts.showBox = [this](QMessageBox& box) {
        boxes << box.text();
        return int(QMessageBox::Ok);
    };
    prompts.saveFileName = [this](const QString&, const QString&, const QString&) {
        ++saveQuestions;
        return saveAnswer;
    };
    window->setPrompts(prompts);
    // The connection belongs to this window's worker, so it has to be made again after each
    // rebuild.
    QObject::connect(window->worker(), &MainInterfaceThread::sendingScanInfo, &spy, &RevolutionSpy::onScan,
                     Qt::QueuedConnection);
}

void WindowFixture::TearDown()
{
    // The hook may refer to locals of the test body, which has returned by now.
    spy.afterEach = nullptr;
    delete window;  // ends the worker first
    window = nullptr;
    delete select;
    select = nullptr;
    if (KalmeroDriver* driver = KalmeroDriver::instance.exchange(nullptr)) {
        driver->eventSignal.detachAll();
        driver->disconnect();
        delete driver;
    }
    emu.reset();
    pulled.clear();
    // Translators hang on the application, not the window, and would carry over into the next
    // test. findChildren returns its own list, so deleting inside the loop is fine.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    qunsetenv(PortList::kExtraPortsVariable);
}

void WindowFixture::startEmulator(const char* model)
{
    emu.reset();
    emulator::Options options;
    options.model = model;
    options.linkPath = linkPath.toStdString();
    emu = std::make_unique<emulator::ScannerEmulator>(options);
    std::string error;
    ASSERT_TRUE(emu->start(&error)) << error;
}

void WindowFixture::plugInAnother(const char* model)
{
    ASSERT_TRUE(emu->unplug());
    // The move leaves emu null, so the reset in startEmulator does not destroy the pulled scanner.
    pulled.push_back(std::move(emu));
    startEmulator(model);
}

void WindowFixture::handOver(const QString& model)
{
    // The list must be fresh before the link is chosen; the assertion below catches a link that
    // could not be selected.
    select->refreshPortList();
    select->setModelName(model);
    select->ui->portcomboBox->setCurrentText(linkPath);
    ASSERT_EQ(select->portName(), linkPath);
    select->deviceModel = model;
    select->infoText = QStringLiteral("     [待机] 型号: %1    固件版本: 1.3.1   硬件版本: 1   序列号: 1234567890123456")
                           .arg(model);
    window->initFromSelect(select);
    if (model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5")))
        window->motorDir(select->clockwise);
    window->DeviceStatusInfo(select->deviceModel, select->infoText, select->rateCode, select->frequency);
    window->modelVersion(1, 31, 1);
    window->setAppPath(QStringLiteral("/opt/orvilune/Orvilune"));
    window->showOnScreen();
}

void WindowFixture::handOverIn(const WindowLook& look)
{
    if (look.english) {
        auto* english = new QTranslator(QCoreApplication::instance());
        ASSERT_TRUE(english->load(QStringLiteral(":/english.qm")));
        QCoreApplication::installTranslator(english);
    }
    handOver();
    // Wrapped to compare characters; two bare const char pointers would compare addresses.
    if (QLatin1String(look.skin) == QLatin1String("darkblack"))
        window->onaction_black_triggered();
    else
        window->onaction_blue_triggered();
}

QAction* WindowFixture::action(const char* name) const
{
    return window->findChild<QAction*>(QString::fromLatin1(name));
}

bool WindowFixture::waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    return processEventsUntil(pred, std::chrono::milliseconds(timeoutMs));
}

bool WindowFixture::waitForMoreRevolutions(int more)
{
    // Counts from now: with 5 recorded and 2 more wanted, the wait ends at 7.
    const size_t target = spy.revolutions.size() + static_cast<size_t>(more);
    return waitUntil([&] { return spy.revolutions.size() >= target; });
}

void WindowFixture::connectAndStream(int revolutions)
{
    action("actionconnnect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return window->isConnected(); })) << boxes.join('|').toStdString();
    ASSERT_TRUE(waitForMoreRevolutions(revolutions));
}

QVector<QPointF> WindowFixture::plotPoints() const
{
    for (PolarItem* item : window->plot()->items()) {
        auto* curve = dynamic_cast<PolarCurve*>(item);
        if (!curve)
            continue;
        if (auto* scan = dynamic_cast<ScanData*>(curve->data()))
            return scan->samples;
    }
    // ASSERT macros cannot be used in a function that returns a value, so this records the failure
    // and returns no points.
    ADD_FAILURE() << "the plot has no scan series";
    return {};
}

QString WindowFixture::plotRateLabel() const
{
    auto* label = window->plot()->findChild<QwtTextLabel*>(QStringLiteral("rateLabel"));
    // A missing label gives a null string, so the caller's comparison decides instead of a crash.
    return label ? label->text().text() : QString();
}
