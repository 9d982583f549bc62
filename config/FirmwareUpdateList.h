// The update server's firmware list of one model: one version tag per line
// ("H01V02R14" or "H01V02R14-T20180520": hardware, major, minor * 10 + patch,
// build date), lines ending in CR LF or LF. Which of its versions a device is
// offered, and the image names they stand for, without any widget.
#pragma once

#include <QString>
#include <QVector>

class FirmwareUpdateList {
public:
    struct Offer {
        QString version;  // "v2.1.4"
        QString tag;      // the list's line, whole
        QString mImage;   // the main processor's image name
        QString pImage;   // the base processor's image name; empty for one-processor models
    };

    // The device's versions, as it reports them.
    struct Device {
        QString model;
        int major = 0;
        int minorPatch = 0;  // minor * 10 + patch
        int hardware = 0;
    };

    // The tags newer than the device's firmware (a higher major version, or
    // the same one with a higher minor-patch number) that fit its hardware
    // (a hardware version not below the device's), in list order. Lines that
    // are not exactly a tag are skipped.
    static QVector<Offer> offers(const QString& list, const Device& device);

    // "v%1.%2.%3": major, minor, patch.
    static QString versionText(int major, int minorPatch);
};
