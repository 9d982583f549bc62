// The acquisition worker: connects the scanner when the main window asks,
// starts scanning and streams one revolution after another to the window,
// until a disconnect request, the exit call or a port error ends the stream.
// It drives the process's one driver object from its own thread and reports
// everything through queued signals.
#pragma once

#include "DeviceRecords.h"
#include "Serial.h"
#include "Settings.h"

#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

namespace kalmero {
class KalmeroDriver;
}

Q_DECLARE_METATYPE(node_info)

class MainInterfaceThread : public QThread {
    Q_OBJECT

public:
    // Values of state().
    enum State : int {
        Scanning = 0,  // scanning has started; the scan loop may run
        Looping = 1,   // the scan loop runs
        Stopped = 2,
        Created = 3,   // never connected
    };

    MainInterfaceThread();
    ~MainInterfaceThread() override;

    // Registers node_info, QVector<node_info> (also as the reference type that
    // sendingScanInfo carries) and Settings, so that queued signals carry
    // copies. Safe to call more than once.
    static void registerMetaTypes();

    // Set once run() has started; the main window waits for it after start().
    bool isStarted() const { return started.load(); }
    int state() const { return workerState.load(); }

    // The driver's scan-error callback: the port failed under the scan thread.
    void onPortError();

signals:
    void dataConnectionStatusSignal(bool isConnected, QString message, bool isWaiting);
    void sendingScanInfo(QVector<node_info>& info);
    void sendingDeviceStatusInfo(QString model, QString info, int rate, double freq);
    void sendingVersion(uchar major, uchar minor, uchar hardware);
    void sendingMotorDIR(bool clockwise);
    // Part of the worker's interface; nothing emits them.
    void showAdditionalConnectionInformationSignal(QString text);
    void setConnectionButtonsSignal(bool enable);
    void disableMouseEventsSignal();
    void enableMouseEventsSignal();
    void dataRateUpdateSignal(uint dataRateSend, uint dataRateReceive);

public slots:
    void connectDataConnectionSlot(Settings globalSettings, bool shallConnect);
    void exitThreadSlot();
    // Nothing connects these.
    void globalSettingsChangedSlot(Settings globalSettings);
    void showAdditionalInformationTimerSlot();
    void dataRateTimerSlot();

protected:
    void run() override;

private:
    struct PortErrorRelay;
    class DriverUse;

    void serveRequest(const Settings& request, bool shallConnect);
    void takeRequestDuringRun(const Settings& request, bool shallConnect);
    kalmero::KalmeroDriver* driverForRequest();
    void connectAndScan(kalmero::KalmeroDriver* driver);
    void applyPowerOffProtection(kalmero::KalmeroDriver* driver);
    bool readDeviceInfo(kalmero::KalmeroDriver* driver);
    bool readMotorDirection(kalmero::KalmeroDriver* driver);
    bool enterScanning();
    void scanLoop(kalmero::KalmeroDriver* driver);
    bool scanPass(kalmero::KalmeroDriver* driver);
    void finishScanning(kalmero::KalmeroDriver* driver);
    void publishScan(const node_info* nodes, size_t count);
    void noteLostLink(serial::LinkState state, const QString& port);
    void reportPortError();
    void flushPortError();
    void emitStatus(bool isConnected, const QString& message, bool isWaiting);

    // Worker thread only.
    int32_t pointCapacity = 1440;
    // Written on the worker thread and on the driver's scan thread.
    std::atomic<int32_t> workerState{Created};
    Settings record;
    std::atomic<bool> started{false};
    std::atomic<bool> runEnded{false};

    // Worker thread only: the driver of the running scan loop (requests then
    // arrive through its event processing), a connect request that waits for
    // the loop to close, the exit call has come.
    kalmero::KalmeroDriver* runDriver = nullptr;
    bool deferredConnect = false;
    Settings deferredRecord;
    bool exiting = false;

    // Shared with the scan thread: while the worker is inside the driver, a
    // port error is held back until it has left, because the receivers of
    // that status replace the driver object.
    std::mutex portErrorLock;
    bool driverInUse = false;
    bool portErrorPending = false;
    // The port whose reading failed under the scan thread and what it said
    // about itself then.
    serial::LinkState lostLink = serial::LinkState::Failing;
    QString lostPort;

    // What the callbacks registered on driver objects reach; cut off when the
    // worker is destroyed, so that a late callback never reaches a dead worker.
    std::shared_ptr<PortErrorRelay> relay;
};
