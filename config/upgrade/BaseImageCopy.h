// The base processor's image as the two-processor upgrade writes it: the
// user's "-P-" file is never changed; a private copy of it carries the
// device's own base parameter block in its last 64 bytes. Only a raw binary
// image of the base flash's exact size can carry the block there: an Intel
// HEX file ends in text, and an image of another size puts its last bytes
// somewhere else in the flash.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

class BaseImageCopy {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // The base processor's flash from 0x08000000 to its parameter block's end.
    static constexpr qint64 kImageSize = 0x8000;
    static constexpr qint64 kBlockOffset = 0x7FC0;

    // Whether the image at this path can carry the block: a raw binary file
    // (the flash runner reads a path containing ".hex" as Intel HEX) of
    // exactly kImageSize bytes. Otherwise *why says what is wrong.
    static bool isUsable(const QString& imagePath, QString* why);

    // Writes the image with the block at the end of `page` (a base parameter
    // page the device gave) over its last 64 bytes to copyPath. The image
    // file is only read. False, with the reason in *why, when anything fails.
    static bool write(const QString& imagePath, const QByteArray& page, const QString& copyPath, QString* why);
};
