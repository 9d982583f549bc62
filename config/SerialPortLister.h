// The serial ports present on the machine, with the USB identifiers of those
// that have them; an interface so that tests can stand in any set of ports.
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

struct SerialPortEntry {
    QString portName;        // as the system names it, e.g. "COM3" or "ttyUSB0"
    QString systemLocation;  // the path that opens it, e.g. "/dev/ttyUSB0"
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;

    // Whether `name` (a port name or a path, as a user picked it) names this port.
    bool isNamed(const QString& name) const { return name == portName || name == systemLocation; }
};

class SerialPortLister {
public:
    virtual ~SerialPortLister() = default;
    virtual QVector<SerialPortEntry> availablePorts() const = 0;
};
