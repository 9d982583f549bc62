// Text replies of the scanner in configuration mode, read without any widget:
// what the log shows of them, the bootloader baud rate they report and
// whether the mode switch's text says the mode is on.
#pragma once

#include <QString>

#include <string>

class DeviceReplyText {
public:
    // The reply as UTF-8 text without the device's markers: every
    // "[Platform]:" and carriage return, and with removeMaster every
    // "Master" as well.
    static QString forLog(const std::string& reply, bool removeMaster = false);

    // The baud rate after the last "=" that digits follow directly; 0 when
    // there is none or it is no usable rate (a reply that names no rate
    // cannot tell how to reach the bootloader).
    static qint32 bootloaderBaud(const std::string& reply);

    // The text mode switch's answer says the mode is now on ("config mode
    // on"): the word "on", neither "off" nor the device's error text.
    static bool saysModeOn(const std::string& reply);
};
