/*
 * Copies what Qt reports for each serial port into the program's own entries, listing the ports
 * afresh on every call.
 */
#include "SystemSerialPorts.h"

#include <QSerialPortInfo>

QVector<SerialPortEntry> SystemSerialPorts::availablePorts() const
{
    QVector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.portName = info.portName();
        entry.systemLocation = info.systemLocation();
        // Both must be present; Qt gives 0 for a missing one.
        entry.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.productId = info.productIdentifier();
        ports.append(entry);
    }
    return ports;
}
