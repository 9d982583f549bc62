// Text replies of the scanner in configuration mode, read without any widget:
// what the log shows of them and the bootloader baud rate they report.
#pragma once

#include <QString>

#include <string>

class DeviceReplyText {
public:
    // Used when the baud rate reply names none.
    static constexpr qint32 kDefaultBootloaderBaud = 115200;

    // The reply as UTF-8 text without the device's markers: every
    // "[Platform]:" and carriage return, and with removeMaster every
    // "Master" as well.
    static QString forLog(const std::string& reply, bool removeMaster = false);

    // The baud rate after the last "=" that digits follow directly; the
    // default when there is none or it is no usable rate.
    static qint32 bootloaderBaud(const std::string& reply);
};
