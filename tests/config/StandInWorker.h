// Plays the acquisition worker on its own thread: a connect request opens the
// driver, starts scanning and takes revolutions until a disconnect request,
// handled between two revolutions, ends the loop; then it stops the driver,
// leaving the port open, reports "已断开" and processes its events once.
#pragma once

#include "Settings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>

class StandInWorker : public QObject {
    Q_OBJECT

public:
    enum State { Created = 3, Started = 0, Looping = 1, Stopped = 2 };

    std::atomic<int> state{Created};
    std::atomic<int> revolutions{0};
    std::atomic<int> disconnectRequests{0};
    // When the status that lets go of the link was emitted.
    std::atomic<std::chrono::steady_clock::time_point> releasedAt{std::chrono::steady_clock::time_point()};

    bool hasReleased() const { return releasedAt.load() != std::chrono::steady_clock::time_point(); }

public slots:
    void connectDataConnectionSlot(Settings settings, bool shallConnect);

signals:
    void dataConnectionStatusSignal(bool isConnected, QString message, bool isWaiting);

private:
    void scanLoop();
};
