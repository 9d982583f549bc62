/*
 * Collects port names from an environment variable and from the system, keeping the first of equal
 * names.
 */
#include "PortList.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QStringList PortList::extraPorts()
{
    const QString value = qEnvironmentVariable(kExtraPortsVariable);
    QStringList ports;
    for (const QString& path : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // The variable is read on each call, so a path that appears later is found by the next
        // one.
        if (!ports.contains(path) && QFileInfo::exists(path))
            ports.append(path);
    }
    return ports;
}

QStringList PortList::availablePorts()
{
    QStringList ports = extraPorts();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!ports.contains(info.portName()))
            ports.append(info.portName());
    }
    return ports;
}
