// Sends the main window's requests to the worker through the same queued
// signals the main window uses.
#pragma once

#include "Settings.h"

#include <QObject>

class WorkerRequester : public QObject {
    Q_OBJECT

signals:
    void connectDataConnectionSignal(Settings settings, bool connect);
    void exitThreadSignal();
};
