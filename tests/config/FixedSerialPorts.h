// A serial port list that holds what the test put in it.
#pragma once

#include "SerialPortLister.h"

class FixedSerialPorts : public SerialPortLister {
public:
    QVector<SerialPortEntry> ports;
    QVector<SerialPortEntry> availablePorts() const override { return ports; }
};
