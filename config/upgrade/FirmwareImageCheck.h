// Whether an image file can be written into a processor's flash from a start
// address, found out before anything is sent to the scanner. The file is read
// once (FirmwareImage) and that copy is checked and handed back: the upgrade
// writes exactly the bytes checked here and never opens the file again. The
// file exists, is a regular file and is not empty; it reads as its name's
// extension says (Intel HEX parsed whole, up to its end-of-file record); its
// data fit the largest flash of the device table and start at the start
// address (an Intel HEX image starts at its lowest data byte); and it begins
// with a vector table that a processor of the device table can boot from.
// Whether the image fits the connected processor's flash and RAM only its
// bootloader can tell: the flash runner checks that before it erases.
#pragma once

#include "FirmwareImage.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

class FirmwareImageCheck {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // True with *image holding what the runner is to write. False with *why
    // naming the file, what is wrong with it and that the scanner was not
    // changed (its stream may have been stopped for the upgrade).
    static bool check(const QString& path, quint32 startAddress, FirmwareImage* image, QString* why);

private:
    static QString loadFailure(FirmwareImage::Status status, const FirmwareImage& image);
    static QString contentFailure(const FirmwareImage& image, quint32 startAddress);
};
