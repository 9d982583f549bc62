// Lives on the worker's thread and counts the calls that reach it there, so a
// test can tell when the worker has got through its pending events. Made before
// the thread starts and called with no arguments: nothing crosses threads but
// the atomic count and Qt's own event.
#pragma once

#include <QObject>

#include <atomic>

class WorkerPinger : public QObject {
    Q_OBJECT

public:
    int pings() const { return count.load(); }

public slots:
    void ping() { count.fetch_add(1); }

private:
    std::atomic<int> count{0};
};
