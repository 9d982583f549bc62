// The serial ports the start dialog offers.
#pragma once

#include <QStringList>

class PortList {
public:
    // Colon-separated paths of further ports, e.g.
    // "/tmp/scanner0:/tmp/scanner1". The system's port list leaves out
    // pseudo-terminals, so a scanner emulator is offered through it.
    static constexpr const char* kExtraPortsVariable = "KALMERO_EXTRA_PORTS";

    // The system's serial ports, in its order, then every path of the
    // variable that exists and is not listed yet, in the variable's order.
    static QStringList availablePorts();

    // The existing paths of the variable, without repeats.
    static QStringList extraPorts();
};
