// How the start dialog shows a device's identity: the version parts, the
// serial number and the status line handed to the main window.
#pragma once

#include "DeviceRecords.h"

#include <QString>

#include <cstdint>

class DeviceInfoText {
public:
    // The firmware word's high byte is the major version; its low byte holds
    // minor * 10 + patch.
    static uint8_t major(const device_info& info);
    static uint8_t minor(const device_info& info);
    static uint8_t patch(const device_info& info);

    // Every serial-number byte as a decimal number, in byte order.
    static QString serialText(const device_info& info);

    // The standby status line, translated in the start dialog's context.
    static QString infoText(const QString& model, const device_info& info);
};
