#include "MainInterfaceThread.h"

#include "AlternateSignalStack.h"
#include "KalmeroDriver.h"
#include "PortFailureText.h"
#include "Serial.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <array>
#include <exception>

using kalmero::KalmeroDriver;

namespace {

constexpr uint32_t kTimeoutMs = 2000;
constexpr size_t kLoopCapacity = 2048;
static_assert(kLoopCapacity <= KalmeroDriver::kRevolutionCapacity,
              "a pass never asks for more than the driver's revolution buffer holds");

// Model tests are case-sensitive substring tests on the record's model text.
bool hasDirectionQuery(const QString& model) {
    return model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5"));
}

bool hasPowerOffProtection(const QString& model) {
    return model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5Vex"));
}

QString modelNameForCode(uint8_t code) {
    static const char* const names[] = {"R5", "W8", "N6", "J9", "M7", "K3", "M7Vex", "R5Vex", "M7L"};
    if (code < 1 || code > 9) return QStringLiteral("Unknown");
    return QLatin1String(names[code - 1]);
}

// Only the M7, M7Vex and R5Vex answer the sampling-rate query.
bool hasSamplingRateQuery(uint8_t code) {
    return code == 5 || code == 7 || code == 8;
}

// Null when the model has no such rate.
const char* samplingRateText(uint8_t modelCode, uint8_t rateCode) {
    if (modelCode == 5 || modelCode == 7) {
        switch (rateCode) {
        case 0: return "Current Sampling Rate : 4K ";
        case 1: return "Current Sampling Rate : 8K ";
        case 2: return "Current Sampling Rate : 9K ";
        default: return nullptr;
        }
    }
    if (modelCode == 8) {
        switch (rateCode) {
        case 0: return "Current Sampling Rate : 4K ";
        case 1: return "Current Sampling Rate : 6K ";
        default: return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

// Shared by the worker and every callback it registers on a driver object;
// the worker cuts itself off in its destructor, waiting for a callback that
// is running.
struct MainInterfaceThread::PortErrorRelay {
    std::mutex lock;
    MainInterfaceThread* target = nullptr;

    // On the failing driver's scan thread, while its port is still open:
    // what the port says about itself is taken before anything closes it.
    void fire(KalmeroDriver* source, const QString& port) {
        const serial::LinkState state = source->checkLink();
        std::lock_guard<std::mutex> guard(lock);
        if (!target) return;
        target->noteLostLink(state, port);
        target->onPortError();
    }
};

// Marks the stretch in which the worker may be inside the driver; a port
// error reported meanwhile is passed on when the stretch ends.
class MainInterfaceThread::DriverUse {
public:
    explicit DriverUse(MainInterfaceThread& worker) : worker_(worker) {
        std::lock_guard<std::mutex> guard(worker_.portErrorLock);
        worker_.driverInUse = true;
        worker_.portErrorPending = false;
    }
    ~DriverUse() {
        {
            std::lock_guard<std::mutex> guard(worker_.portErrorLock);
            worker_.driverInUse = false;
        }
        worker_.flushPortError();
    }
    DriverUse(const DriverUse&) = delete;
    DriverUse& operator=(const DriverUse&) = delete;

private:
    MainInterfaceThread& worker_;
};

MainInterfaceThread::MainInterfaceThread() : relay(std::make_shared<PortErrorRelay>()) {
    relay->target = this;
    registerMetaTypes();
    if (KalmeroDriver* driver = KalmeroDriver::instance.load()) {
        std::shared_ptr<PortErrorRelay> target = relay;
        driver->setScanErrorCallback([target, driver] { target->fire(driver, QString()); });
    }
}

MainInterfaceThread::~MainInterfaceThread() {
    // Pairs with the store at the end of run(): what the thread did happens
    // before this object is taken apart (QThread::wait's own hand-over is not
    // visible to the thread checker).
    runEnded.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> guard(relay->lock);
    relay->target = nullptr;
}

void MainInterfaceThread::registerMetaTypes() {
    qRegisterMetaType<node_info>("node_info");
    qRegisterMetaType<QVector<node_info>>("QVector<node_info>");
    qRegisterMetaType<QVector<node_info>>("QVector<node_info>&");
    qRegisterMetaType<Settings>("Settings");
}

void MainInterfaceThread::run() {
    // A crash on this thread, a stack overflow too, still gets its report.
    const AlternateSignalStack signalStack;
    started = true;
    exec();
    runEnded.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- requests

void MainInterfaceThread::connectDataConnectionSlot(Settings globalSettings, bool shallConnect) {
    if (runDriver) {
        takeRequestDuringRun(globalSettings, shallConnect);
        return;
    }
    serveRequest(globalSettings, shallConnect);
    // A connect request that came while a loop was closing runs now, after it.
    while (deferredConnect && !exiting) {
        deferredConnect = false;
        serveRequest(deferredRecord, true);
    }
}

void MainInterfaceThread::serveRequest(const Settings& request, bool shallConnect) {
    record = request;
    DriverUse use(*this);
    try {
        KalmeroDriver* driver = driverForRequest();
        // The scan thread must send no more keep-alives once scanning ends.
        if (driver->isScanning()) driver->setHeartbeatEnabled(false);
        if (!shallConnect) {
            workerState = Stopped;
            return;
        }
        connectAndScan(driver);
    } catch (...) {
        runDriver = nullptr;
        deferredConnect = false;
        workerState = Stopped;
        KalmeroDriver* driver = KalmeroDriver::instance.load();
        const serial::LinkState state = driver ? driver->checkLink() : serial::LinkState::Closed;
        emitStatus(false,
                   PortFailureText::withReason(tr("端口异常, 请检查雷达连接"), PortFailureText::forLostLink(state),
                                               record.portName),
                   false);
    }
}

// A request that the scan loop's event processing delivers. It never starts a
// second loop inside the running one.
void MainInterfaceThread::takeRequestDuringRun(const Settings& request, bool shallConnect) {
    record = request;
    if (!shallConnect) {
        deferredConnect = false;
        if (runDriver->isScanning()) runDriver->setHeartbeatEnabled(false);
        workerState = Stopped;
        return;
    }
    if (workerState.load() == Looping) {
        // Already streaming: confirm, so that the requester stops waiting.
        emitStatus(true, tr("开启雷达成功"), false);
        return;
    }
    deferredRecord = request;
    deferredConnect = !exiting;
}

void MainInterfaceThread::exitThreadSlot() {
    emitStatus(false, QString(), false);
    workerState = Stopped;
    exiting = true;
    deferredConnect = false;
    exit(0);
}

void MainInterfaceThread::globalSettingsChangedSlot(Settings) {}
void MainInterfaceThread::showAdditionalInformationTimerSlot() {}
void MainInterfaceThread::dataRateTimerSlot() {}

// The current driver object, created when there is none, with the port-error
// callback on it: also on an object that another part of the program put in
// place since the last request.
KalmeroDriver* MainInterfaceThread::driverForRequest() {
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver) {
        auto fresh = std::make_unique<KalmeroDriver>();
        KalmeroDriver* expected = nullptr;
        if (KalmeroDriver::instance.compare_exchange_strong(expected, fresh.get())) {
            driver = fresh.release();
        } else {
            driver = expected;  // another thread was quicker; ours was never used
        }
    }
    std::shared_ptr<PortErrorRelay> target = relay;
    const QString port = record.portName;
    driver->setScanErrorCallback([target, driver, port] { target->fire(driver, port); });
    return driver;
}

// ---------------------------------------------------------------- connect

void MainInterfaceThread::connectAndScan(KalmeroDriver* driver) {
    // The port stays open from one scan run to the next, but only while it
    // still works: a scanner pulled or swapped since then left a port that
    // will never answer, and the port of that name is opened afresh.
    driver->dropBrokenLink();
    // Only a fresh link reads the device information again.
    if (!driver->isConnected) {
        const QByteArray port = record.portName.toUtf8();
        if (driver->connect(port.constData(), static_cast<uint32_t>(record.baudRate), false) != 0) {
            emitStatus(false, PortFailureText::message(PortFailureText::forDriver(driver), record.portName), false);
            workerState = Stopped;
            return;
        }
        if (!readDeviceInfo(driver)) {
            const PortFailureText::Reason reason = PortFailureText::afterFailedExchange(driver->checkLink());
            // After a failed connect the port is not kept: the next connect opens
            // the port of that name again, where another scanner may be by then,
            // and no other program is kept from it meanwhile.
            driver->releasePort();
            emitStatus(false, PortFailureText::message(reason, record.portName), false);
            return;
        }
        if (hasDirectionQuery(record.model)) readMotorDirection(driver);
    }
    applyPowerOffProtection(driver);

    // Before the scan thread starts, so that no packet is decoded with the
    // wrong sample size.
    driver->setIntensityMode(record.intensity);
    if (driver->startScan(false, kTimeoutMs) != 0) {
        qDebug().noquote() << "start Lidar is failed! Exit!! ......";
        // A start that could not even be sent, or whose answer could not
        // come because the port was lost, is the port's failure.
        const PortFailureText::Reason reason = PortFailureText::afterFailedExchange(driver->checkLink());
        const QString leadIn =
            PortFailureText::isLinkLoss(reason) ? tr("端口异常， 请检查雷达连接") : tr("开启雷达失败");
        driver->releasePort();
        emitStatus(false, PortFailureText::withReason(leadIn, reason, record.portName), false);
        return;
    }
    // A port error right after the start leaves no stream to report; its
    // own status follows when the worker has left the driver.
    if (!enterScanning()) return;
    emitStatus(true, tr("开启雷达成功"), false);
    scanLoop(driver);
}

// Brings the device's power-off protection to the record's choice: at most
// two toggles, the driver's flag follows only a confirmed state.
void MainInterfaceThread::applyPowerOffProtection(KalmeroDriver* driver) {
    const bool wanted = record.heartbeat;
    if (wanted == driver->isHeartbeatEnabled() || !hasPowerOffProtection(record.model)) return;
    uint8_t reply = 0;  // 0 = protection on
    int result = driver->toggleHeartbeat(&reply, kTimeoutMs);
    if (result == 0 && (reply == 0) != wanted) result = driver->toggleHeartbeat(&reply, kTimeoutMs);
    if (result == 0 && (reply == 0) == wanted) driver->setHeartbeatEnabled(wanted);
}

bool MainInterfaceThread::readDeviceInfo(KalmeroDriver* driver) {
    if (!driver) return false;
    device_info info{};
    if (driver->getDeviceInfo(&info, kTimeoutMs) != 0) {
        qDebug().noquote() << "[KALMERO] get DeviceInfo Error";
        return false;
    }
    const uint8_t code = info.model;
    const QString model = modelNameForCode(code);

    // Models without the query, or a failed query, report the lowest rate.
    uint8_t rate = 0;
    if (hasSamplingRateQuery(code)) {
        driver->getSamplingRate(&rate, kTimeoutMs);
        if (const char* text = samplingRateText(code, rate)) qDebug().noquote() << text;
    }

    QString serial;
    for (uint8_t digit : info.serialNumber) serial += QString::number(digit);
    const uint16_t firmware = info.firmware;
    const uchar major = static_cast<uchar>(firmware >> 8);
    const uchar low = static_cast<uchar>(firmware & 0xFF);
    const uchar hardware = info.hardware;

    qDebug().noquote() << "[KALMERO] Connection established:";
    qDebug().noquote() << QStringLiteral("Firmware version: %1.%2.%3").arg(major).arg(low / 10).arg(low % 10);
    qDebug().noquote() << QStringLiteral("Hardware version: %1").arg(hardware);
    qDebug().noquote() << QStringLiteral("Model: %1").arg(model);
    qDebug().noquote() << QStringLiteral("Serial: %1").arg(serial);

    const QString text =
        tr("     [待机] 型号: %1    固件版本: %2.%3.%4   硬件版本: %5   序列号: %6")
            .arg(model, QString::number(major), QString::number(low / 10), QString::number(low % 10),
                 QString::number(hardware), serial);
    // The frequency is not measured here; the main window ignores 0.
    emit sendingDeviceStatusInfo(model, text, rate, 0.0);
    emit sendingVersion(major, low, hardware);
    return true;
}

bool MainInterfaceThread::readMotorDirection(KalmeroDriver* driver) {
    if (!driver) return false;
    uint8_t direction = 0;
    if (driver->getMotorDirection(&direction, kTimeoutMs) != 0 &&
        driver->getMotorDirection(&direction, kTimeoutMs) != 0) {
        return false;
    }
    emit sendingMotorDIR(direction == 0);  // 0 = clockwise
    return true;
}

bool MainInterfaceThread::enterScanning() {
    std::lock_guard<std::mutex> guard(portErrorLock);
    if (portErrorPending) return false;
    workerState = Scanning;
    return true;
}

// ---------------------------------------------------------------- scanning

void MainInterfaceThread::scanLoop(KalmeroDriver* driver) {
    int32_t expected = Scanning;
    if (!workerState.compare_exchange_strong(expected, Looping)) return;
    pointCapacity = static_cast<int32_t>(kLoopCapacity);
    runDriver = driver;
    for (;;) {
        if (!scanPass(driver)) break;
        // Requests for the worker run here, between two passes.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (workerState.load() != Looping) break;
    }
    finishScanning(driver);
    runDriver = nullptr;
}

// False when an exception ended the pass; a time-out or an unusable
// revolution publishes nothing and the loop goes on.
bool MainInterfaceThread::scanPass(KalmeroDriver* driver) {
    try {
        std::array<node_info, kLoopCapacity> nodes;
        size_t count = std::min(static_cast<size_t>(pointCapacity), nodes.size());
        if (driver->takeRevolution(nodes.data(), count, kTimeoutMs) != 0) return true;
        if (KalmeroDriver::sortRevolutionByAngle(nodes.data(), count) != 0) return true;
        publishScan(nodes.data(), count);
        return true;
    } catch (const std::exception&) {
        qDebug().noquote() << "Exception thrown while starting KALMERO. ";
    } catch (...) {
        qDebug().noquote() << "Exception thrown while trying to get scan";
    }
    return false;
}

// The closing status goes out only after the last stop has returned: its
// receivers may then drive, replace or delete the driver object.
void MainInterfaceThread::finishScanning(KalmeroDriver* driver) {
    if (driver && driver->isConnected) driver->stop();
    flushPortError();
    workerState = Stopped;
    emitStatus(false, tr("已断开"), true);
}

void MainInterfaceThread::publishScan(const node_info* nodes, size_t count) {
    QVector<node_info> revolution(static_cast<int>(count));
    std::copy(nodes, nodes + count, revolution.begin());
    emit sendingScanInfo(revolution);
}

// ---------------------------------------------------------------- port errors

void MainInterfaceThread::onPortError() {
    qDebug().noquote() << "Exit scanning thread!!!!!";
    bool reportNow = false;
    {
        std::lock_guard<std::mutex> guard(portErrorLock);
        workerState = Stopped;
        reportNow = !driverInUse;
        if (!reportNow) portErrorPending = true;
    }
    if (reportNow) reportPortError();
}

// Passes on a port error held back while the worker was inside the driver.
// Its receivers replace the driver object, so a connect request waiting for
// the loop to close is dropped: the user connects again.
void MainInterfaceThread::flushPortError() {
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(portErrorLock);
        pending = portErrorPending;
        portErrorPending = false;
    }
    if (!pending) return;
    deferredConnect = false;
    reportPortError();
}

void MainInterfaceThread::noteLostLink(serial::LinkState state, const QString& port) {
    std::lock_guard<std::mutex> guard(portErrorLock);
    lostLink = state;
    lostPort = port;
}

// May run on the scan thread: what it names was noted there.
void MainInterfaceThread::reportPortError() {
    serial::LinkState state = serial::LinkState::Failing;
    QString port;
    {
        std::lock_guard<std::mutex> guard(portErrorLock);
        state = lostLink;
        port = lostPort;
    }
    emitStatus(false,
               PortFailureText::withReason(tr("端口异常， 请检查雷达连接"), PortFailureText::forLostLink(state), port),
               false);
}

void MainInterfaceThread::emitStatus(bool isConnected, const QString& message, bool isWaiting) {
    emit dataConnectionStatusSignal(isConnected, message, isWaiting);
}
