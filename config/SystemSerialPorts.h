// The machine's serial ports as Qt lists them.
#pragma once

#include "SerialPortLister.h"

class SystemSerialPorts : public SerialPortLister {
public:
    QVector<SerialPortEntry> availablePorts() const override;
};
