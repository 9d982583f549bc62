// The one way the program swaps the process's driver object: the serial
// object keeps its port, baud rate and framing for the driver's life, so the
// change between the bootloaders' even parity and normal framing, and every
// fresh start after a failure, takes a new object.
#pragma once

#include <functional>

class DriverReplacement {
public:
    // Disconnects the process's driver when it is connected (its event
    // receivers detached), runs `afterDisconnect` when given (the GUI keeps
    // handling events there), deletes it and creates a new, unconnected one.
    static void replace(const std::function<void()>& afterDisconnect = nullptr);
};
