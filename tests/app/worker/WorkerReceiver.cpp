/*
 * Keeps what the worker's signals bring in the receiver's public fields. Each scan is judged as it
 * arrives, because only its size and the count of bad ones are kept, not its nodes.
 */
#include "WorkerReceiver.h"

namespace {

// One start mark, angles never falling.
bool isWholeSortedRevolution(const QVector<node_info>& nodes) {
    int marks = 0;
    for (int i = 0; i < nodes.size(); ++i) {
        marks += nodes[i].quality & 1;
        // The lowest bit of angle is shifted out first, so 0x101 followed by 0x100 counts as
        // equal, not as falling.
        if (i > 0 && (nodes[i - 1].angle >> 1) > (nodes[i].angle >> 1)) return false;
    }
    // An empty scan has no mark and so counts as bad.
    return marks == 1;
}

}  // namespace

void WorkerReceiver::onStatus(bool isConnected, QString message, bool isWaiting) {
    connected = isConnected;
    statuses.push_back({isConnected, message, isWaiting});
    if (onStatusHook) onStatusHook(statuses.back());
}

void WorkerReceiver::onScan(QVector<node_info>& info) {
    ++revolutions;
    lastRevolutionSize = static_cast<size_t>(info.size());
    if (!isWholeSortedRevolution(info)) ++badRevolutions;
}

void WorkerReceiver::onDeviceStatus(QString model, QString info, int rate, double frequency) {
    deviceStatuses.push_back({model, info, rate, frequency});
}

void WorkerReceiver::onVersion(uchar major, uchar minor, uchar hardware) {
    versions.push_back({major, minor, hardware});
}

void WorkerReceiver::onMotorDir(bool clockwise) {
    motorDirections.push_back(clockwise);
}
