// The serial ports the start dialog offers.
#pragma once

#include <QStringList>

class PortList {
public:
    // Colon-separated paths of further ports, e.g.
    // "/tmp/scanner0:/tmp/scanner1". The system's port list leaves out
    // pseudo-terminals, so a scanner emulator is offered through it.
    static constexpr const char* kExtraPortsVariable = "KALMERO_EXTRA_PORTS";

    // The existing paths of the variable first, in its order (so that a port
    // named there is the one preselected when no stored port is present),
    // then the system's serial ports not listed yet, in the system's order.
    static QStringList availablePorts();

    // The existing paths of the variable, without repeats.
    static QStringList extraPorts();
};
