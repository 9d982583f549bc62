/*
 * Keeps one driver scanning from a single slot call: a connect request opens the port if needed,
 * starts the scan and stays inside scanLoop() until the loop ends. The disconnect request arrives
 * as a nested call of the same slot, delivered by the loop's own event processing, and leaves
 * stopping the driver to the loop. The loop sees the changed state after that, stops the driver
 * and reports.
 */
#include "StandInWorker.h"

#include "KalmeroDriver.h"

#include <QCoreApplication>

using kalmero::KalmeroDriver;

void StandInWorker::connectDataConnectionSlot(Settings settings, bool shallConnect)
{
    if (!KalmeroDriver::instance.load())
        KalmeroDriver::createInstance();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (driver->isScanning())
        driver->setHeartbeatEnabled(false);
    if (!shallConnect) {
        ++disconnectRequests;
        state = Stopped;
        return;
    }
    // A port left open by an earlier run is used again.
    if (!driver->isConnected) {
        const std::string port = settings.portName.toStdString();
        if (driver->connect(port.c_str(), static_cast<uint32_t>(settings.baudRate), false) != 0) {
            emit dataConnectionStatusSignal(false, QString::fromUtf8("连接雷达失败"), false);
            state = Stopped;
            return;
        }
    }
    if (driver->startScan(false, KalmeroDriver::kDefaultTimeoutMs) != 0) {
        emit dataConnectionStatusSignal(false, QString::fromUtf8("开启雷达失败"), false);
        return;
    }
    state = Started;
    emit dataConnectionStatusSignal(true, QString::fromUtf8("开启雷达成功"), false);
    scanLoop();
}

void StandInWorker::scanLoop()
{
    if (state != Started)
        return;
    state = Looping;
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    while (state == Looping) {
        node_info nodes[KalmeroDriver::kRevolutionCapacity];
        size_t count = KalmeroDriver::kRevolutionCapacity;
        // count goes in as the capacity of nodes; a call that does not return 0 adds no revolution
        // and the loop goes on.
        if (driver->takeRevolution(nodes, count, KalmeroDriver::kDefaultTimeoutMs) == 0)
            ++revolutions;
        QCoreApplication::processEvents();
    }
    releasedAt = std::chrono::steady_clock::now();
    // Stopped before the status goes out, as the real worker does: the
    // status lets the dialog start its own commands at once.
    if (driver->isConnected)
        driver->stop();
    emit dataConnectionStatusSignal(false, QString::fromUtf8("已断开"), true);
    QCoreApplication::processEvents();
    state = Stopped;
}
