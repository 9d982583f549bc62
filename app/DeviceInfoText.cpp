/*
 * Turns a device_info record into display text: infoText splits the firmware word through major,
 * minor and patch, and fills one translated line with these, the model, the hardware number and
 * the serial text.
 */
#include "DeviceInfoText.h"

#include <QCoreApplication>

uint8_t DeviceInfoText::major(const device_info& info)
{
    const uint16_t firmware = info.firmware;
    return static_cast<uint8_t>(firmware >> 8);
}

uint8_t DeviceInfoText::minor(const device_info& info)
{
    const uint16_t firmware = info.firmware;
    // Firmware 0x0119 has low byte 25, so minor is 2 and patch 5: version 1.2.5.
    return static_cast<uint8_t>((firmware & 0xFF) / 10);
}

uint8_t DeviceInfoText::patch(const device_info& info)
{
    const uint16_t firmware = info.firmware;
    return static_cast<uint8_t>((firmware & 0xFF) % 10);
}

QString DeviceInfoText::serialText(const device_info& info)
{
    QString text;
    // Bytes are not padded: 1, 12 and 11, 2 both give "112".
    for (uint8_t digit : info.serialNumber)
        text += QString::number(digit);
    return text;
}

QString DeviceInfoText::infoText(const QString& model, const device_info& info)
{
    const QString pattern = QCoreApplication::translate(
        "SelectUI", "     [待机] 型号: %1    固件版本: %2.%3.%4   硬件版本: %5   序列号: %6");
    // One multi-argument arg(), so that a '%' inside a value is never taken for a marker.
    return pattern.arg(model, QString::number(major(info)), QString::number(minor(info)),
                       QString::number(patch(info)), QString::number(info.hardware), serialText(info));
}
