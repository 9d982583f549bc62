// Plays the main window's end of the worker's queued signals: it lives on the
// test's (GUI) thread and keeps what arrives. Touched on that thread only.
#pragma once

#include "DeviceRecords.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

struct WorkerStatus {
    bool connected = false;
    QString message;
    bool waiting = false;
};

struct DeviceStatus {
    QString model;
    QString info;
    int rate = -1;
    double frequency = -1;
};

class WorkerReceiver : public QObject {
    Q_OBJECT

public:
    std::vector<WorkerStatus> statuses;
    int revolutions = 0;
    int badRevolutions = 0;  // not a whole revolution sorted by angle
    size_t lastRevolutionSize = 0;
    std::vector<DeviceStatus> deviceStatuses;
    std::vector<std::vector<int>> versions;
    std::vector<bool> motorDirections;
    bool connected = false;  // the last isConnected reported, as the main window keeps it

    // Runs after a status is recorded: the GUI side's reaction.
    std::function<void(const WorkerStatus&)> onStatusHook;

public slots:
    void onStatus(bool isConnected, QString message, bool isWaiting);
    void onScan(QVector<node_info>& info);
    void onDeviceStatus(QString model, QString info, int rate, double frequency);
    void onVersion(uchar major, uchar minor, uchar hardware);
    void onMotorDir(bool clockwise);
};
