/*
 * Builds and takes down the surroundings of a dialog test: an emulated device, the dialog with its
 * prompts and ports, and a worker on a second thread. A test starts the emulator first if it needs
 * one, since the device settings take their port from it, and makes the dialog before the worker,
 * which is connected to it. Signals cross between the two threads as queued calls, so the GUI side
 * sees them only while waitUntil processes events. Changes to the settings store and the
 * environment last until TearDown.
 */
#include "DialogFixture.h"

#include "KalmeroDriver.h"
#include "ProcessEventsUntil.h"
#include "UpdateAddress.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

#include <string>

using kalmero::KalmeroDriver;

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
}

}  // namespace

// Runs after failed tests too, so each step must cope with parts that were never made. The worker
// thread ends before the dialog its signals go to, and the environment variables are released
// before the temporary folder they point into is deleted.
void DialogFixture::TearDown()
{
    stopWorker();
    dialog.reset();
    KalmeroDriver::destroyInstance(true);
    emu.reset();
    if (baseUrlStored_) {
        store().remove(QLatin1String(SettingsDialog::baseUrlKey));
        store().remove(QLatin1String(UpdateAddress::kHttpAllowedKey));
    }
    dataHome_.reset();
    tmpdir_.reset();
    privateTemp_.reset();
}

bool DialogFixture::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return processEventsUntil(done, limit);
}

void DialogFixture::startEmulator(const emulator::Options& options)
{
    KalmeroDriver::destroyInstance(true);
    emu = std::make_unique<emulator::ScannerEmulator>(options);
    std::string error;
    // A failed ASSERT leaves only this function; the calling test carries on unless it checks for
    // fatal failures itself.
    ASSERT_TRUE(emu->start(&error)) << error;
}

void DialogFixture::makeDialog(std::shared_ptr<SerialPortLister> lister)
{
    // The new dialog is constructed before the assignment destroys the previous one, so both exist
    // for a moment.
    dialog = std::make_unique<SettingsDialog>();
    prompts = std::make_shared<RecordingPrompts>();
    dialog->setPrompts(prompts);
    dialog->setSerialPortLister(lister ? std::move(lister) : ports);
}

Settings DialogFixture::deviceSettings(const char* model, const QString& port) const
{
    Settings settings;
    // A port given by the caller wins over the emulator's. Without either, the name stays empty.
    settings.portName = port.isEmpty() && emu ? QString::fromStdString(emu->portPath()) : port;
    settings.model = QLatin1String(model);
    settings.baudRate = kBaud;
    return settings;
}

void DialogFixture::useModel(const char* model, const QString& port)
{
    dialog->globalSettingsChangedSlot(deviceSettings(model, port));
}

void DialogFixture::storeBaseUrl(const QString& baseUrl, bool allowHttp)
{
    QSettings settings = store();
    settings.setValue(QLatin1String(SettingsDialog::baseUrlKey), baseUrl);
    settings.setValue(QLatin1String(UpdateAddress::kHttpAllowedKey), allowHttp);
    // Writes the values out now instead of at some later point. The flag set next is what makes
    // TearDown remove both keys.
    settings.sync();
    baseUrlStored_ = true;
}

void DialogFixture::usePrivateTemp()
{
    privateTemp_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(privateTemp_->isValid());
    tmpdir_ = std::make_unique<ScopedEnvironment>("TMPDIR", privateTemp_->path() + QStringLiteral("/tmp"));
    dataHome_ = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", privateTemp_->path() + QStringLiteral("/data"));
    // Only the tmp folder is created here; the data folder is merely named.
    ASSERT_TRUE(QDir().mkpath(privateTemp_->path() + QStringLiteral("/tmp")));
}

void DialogFixture::startStreamingWorker()
{
    workerThread = std::make_unique<QThread>();
    worker = new StandInWorker;
    worker->moveToThread(workerThread.get());
    // The worker has no parent, so nothing else deletes it. Deferred deletions are still carried
    // out as the thread finishes, hence the worker is gone once wait() has returned.
    QObject::connect(workerThread.get(), &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &StandInWorker::dataConnectionStatusSignal, dialog.get(),
                     &SettingsDialog::dataConnectionStatusSlot, Qt::QueuedConnection);
    // Queued after the dialog's own, so it arrives after the dialog has it.
    QObject::connect(worker, &StandInWorker::dataConnectionStatusSignal, dialog.get(),
                     [this](bool connected, QString, bool) { streamed = streamed || connected; },
                     Qt::QueuedConnection);
    // The lambda runs on the worker's thread, because the worker is its context object. It
    // captures a copy of the pointer so that it does not read the fixture's member from there.
    StandInWorker* target = worker;
    QObject::connect(dialog.get(), &SettingsDialog::disconnectSignal, worker,
                     [target](bool) { target->connectDataConnectionSlot(Settings(), false); });
    workerThread->start();

    Settings request = dialog->settings();
    // Queued, so the slot runs on the worker's thread. The arguments are copied into the event,
    // which requires Settings to be a registered meta type.
    QMetaObject::invokeMethod(worker, "connectDataConnectionSlot", Qt::QueuedConnection, Q_ARG(Settings, request),
                              Q_ARG(bool, true));
    ASSERT_TRUE(waitUntil([this] { return streamed; })) << "the worker never streamed";
    ASSERT_TRUE(waitUntil([this] { return worker->revolutions.load() >= 1; }));
}

void DialogFixture::stopWorker()
{
    // Makes a second call harmless: TearDown calls this even when the test has already stopped the
    // worker.
    if (!workerThread)
        return;
    // Set before quit(), which only ends the event loop and cannot interrupt a slot that is still
    // running.
    if (worker)
        worker->state = StandInWorker::Stopped;
    workerThread->quit();
    // Destroying a QThread that still runs aborts the process, so the end is awaited for up to ten
    // seconds.
    EXPECT_TRUE(workerThread->wait(10000));
    workerThread.reset();
    worker = nullptr;
}

void DialogFixture::expectNothingSent() const
{
    // Needs a running emulator. Silence can only be observed over a period, here 200 ms.
    EXPECT_FALSE(emu->waitForReceived(1, std::chrono::milliseconds(200))) << "bytes reached the device";
}

QToolButton* DialogFixture::okButton() const
{
    // The lookup goes by object name and gives null if the dialog has no such child, so renaming
    // the widget breaks the tests at run time, not at compile time.
    return dialog->findChild<QToolButton*>(QStringLiteral("oktoolButton"));
}

QToolButton* DialogFixture::listButton() const
{
    return dialog->findChild<QToolButton*>(QStringLiteral("updatefirmwaretoolButton"));
}

QTabWidget* DialogFixture::pages() const
{
    return dialog->findChild<QTabWidget*>(QStringLiteral("SettingsTable_widget"));
}

QProgressBar* DialogFixture::progress() const
{
    return dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

QString DialogFixture::log() const
{
    return dialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog"))->toPlainText();
}
