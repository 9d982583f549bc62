/*
 * Drives a worker thread through queued signals while the test body plays the GUI. Requests leave
 * through the requester, run in the worker's thread and come back as signals recorded by the
 * receiver, which the waiting helpers poll while processing events. SetUp starts no emulator: a
 * test calls startEmulator before the helpers that read from or unplug it. TearDown ends the
 * worker before it removes the driver and the emulators.
 */
#include "WorkerFixture.h"

#include "ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

using kalmero::KalmeroDriver;

const QString kConnected = QStringLiteral("开启雷达成功");
const QString kDisconnected = QStringLiteral("已断开");
const QString kPortError = QStringLiteral("端口异常， 请检查雷达连接");

::testing::AssertionResult isStatus(const WorkerStatus& status, bool connected, const QString& message,
                                    bool waiting) {
    if (status.connected == connected && status.message == message && status.waiting == waiting) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "status (" << status.connected << ", \"" << status.message.toStdString() << "\", "
           << status.waiting << "), expected (" << connected << ", \"" << message.toStdString()
           << "\", " << waiting << ")";
}

void WorkerFixture::SetUp() {
    KalmeroDriver::createInstance();
    worker = new MainInterfaceThread();
    // Without this the worker's queued slots would run in the thread that created the object, not
    // in the one it runs.
    worker->moveToThread(worker);
    pinger = std::make_unique<WorkerPinger>();
    // The pinger shares the worker's thread, so an answered ping proves that the worker got back
    // to its events.
    pinger->moveToThread(worker);
    QObject::connect(&requester, &WorkerRequester::connectDataConnectionSignal, worker,
                     &MainInterfaceThread::connectDataConnectionSlot, Qt::QueuedConnection);
    QObject::connect(&requester, &WorkerRequester::exitThreadSignal, worker,
                     &MainInterfaceThread::exitThreadSlot, Qt::QueuedConnection);
    QObject::connect(worker, &MainInterfaceThread::dataConnectionStatusSignal, &receiver,
                     &WorkerReceiver::onStatus, Qt::QueuedConnection);
    QObject::connect(worker, &MainInterfaceThread::sendingScanInfo, &receiver, &WorkerReceiver::onScan,
                     Qt::QueuedConnection);
    QObject::connect(worker, &MainInterfaceThread::sendingDeviceStatusInfo, &receiver,
                     &WorkerReceiver::onDeviceStatus, Qt::QueuedConnection);
    QObject::connect(worker, &MainInterfaceThread::sendingVersion, &receiver, &WorkerReceiver::onVersion,
                     Qt::QueuedConnection);
    QObject::connect(worker, &MainInterfaceThread::sendingMotorDIR, &receiver,
                     &WorkerReceiver::onMotorDir, Qt::QueuedConnection);
    worker->start(QThread::TimeCriticalPriority);
    ASSERT_TRUE(waitUntil([&] { return worker->isStarted(); }));
}

void WorkerFixture::TearDown() {
    receiver.onStatusHook = nullptr;
    if (worker) {
        // Queued like any request, so the worker takes it when it next processes events; wait()
        // then blocks until the thread ends or the time is up.
        emit requester.exitThreadSignal();
        if (worker->wait(kWaitMs)) {
            // Destroyed after the thread has ended, because a QObject must not be deleted while
            // its own thread may be delivering events to it.
            pinger.reset();
            delete worker;
        } else {
            ADD_FAILURE() << "the worker thread did not end";  // left running rather than deleted
        }
        worker = nullptr;
    }
    QCoreApplication::processEvents();
    if (KalmeroDriver* old = KalmeroDriver::instance.exchange(nullptr)) {
        old->disconnect();
        delete old;
    }
    emu.reset();
    pulled.clear();
}

QString portLost(const QString& reasonLine) {
    return kPortError + QLatin1Char('\n') + reasonLine;
}

void WorkerFixture::startEmulator(const emulator::Options& options) {
    emu.reset();
    // A copy, so the default link can be filled in while a link named by the caller is kept.
    emulator::Options own = options;
    if (own.linkPath.empty()) own.linkPath = dir.file("scanner");
    emu = std::make_unique<emulator::ScannerEmulator>(own);
    std::string error;
    ASSERT_TRUE(emu->start(&error)) << error;
    // Read, changed and written back, so the other state fields keep their values. The frequency
    // is in hundredths of a hertz: 1000 is 10 Hz.
    emulator::DeviceState state = emu->state();
    state.scanFrequencyX100 = 1000;
    state.samplingRateCode = 0;
    emu->setState(state);
}

void WorkerFixture::plugInAnother(const emulator::Options& options) {
    ASSERT_TRUE(emu->unplug());
    // Kept alive so that its line stays open and a test can still read what it received.
    pulled.push_back(std::move(emu));
    startEmulator(options);
}

Settings WorkerFixture::request(const QString& model) const {
    Settings settings;
    // With no emulator running the request carries an empty port name.
    settings.portName = emu ? QString::fromStdString(emu->portPath()) : QString();
    settings.model = model;
    settings.baudRate = kBaud;
    return settings;
}

void WorkerFixture::requestConnect(const Settings& settings) {
    emit requester.connectDataConnectionSignal(settings, true);
}

void WorkerFixture::requestDisconnect() {
    emit requester.connectDataConnectionSignal(request(), false);
}

bool WorkerFixture::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    return processEventsUntil(pred, std::chrono::milliseconds(timeoutMs));
}

bool WorkerFixture::waitForMoreRevolutions(int more) {
    const int target = receiver.revolutions + more;
    return waitUntil([&] { return receiver.revolutions >= target; });
}

void WorkerFixture::connectAndStream(const Settings& settings) {
    // Index of the status this connect must bring: with 2 recorded, it waits for a third and
    // checks statuses[2].
    const size_t before = receiver.statuses.size();
    requestConnect(settings);
    ASSERT_TRUE(waitForStatusCount(before + 1));
    ASSERT_TRUE(isStatus(receiver.statuses[before], true, kConnected, false));
    ASSERT_TRUE(waitForMoreRevolutions(2));
}

void WorkerFixture::pauseStream() {
    requestDisconnect();
    ASSERT_TRUE(waitUntil([&] { return !receiver.connected; }));
}

void WorkerFixture::settle() {
    // The second ping is posted after the first was counted, so the worker has to return to its
    // events once more.
    for (int round = 0; round < 2; ++round) {
        const int target = pinger->pings() + 1;
        QMetaObject::invokeMethod(pinger.get(), "ping", Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return pinger->pings() >= target; }));
    }
    // Delivers what the worker had already posted to objects in this thread.
    QCoreApplication::sendPostedEvents();
}

// Deleted outright: the destructor closes the port, and nothing waits for a
// command that another thread may still be running on the object.
void WorkerFixture::replaceDriver() {
    // instance is null between these two steps, and driver() would return null there.
    delete KalmeroDriver::instance.exchange(nullptr);
    KalmeroDriver::createInstance();
}

std::vector<uint8_t> WorkerFixture::commandsSent() const {
    // Covers the current emulator; after plugInAnother the commands sent to the pulled one are not
    // included.
    const std::vector<uint8_t> bytes = emu->received();
    std::vector<uint8_t> commands;
    // Written as i + 1 < size so that an empty buffer cannot underflow and a lone A5 at the end is
    // ignored.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xA5) continue;
        commands.push_back(bytes[i + 1]);
        // Skips the command byte so it is not taken for a frame start: A5 60 A5 90 gives 60 and
        // 90.
        ++i;
    }
    return commands;
}

int WorkerFixture::countSent(uint8_t command) const {
    int n = 0;
    for (uint8_t c : commandsSent()) n += c == command;
    return n;
}
