// The base processor's image as the two-processor upgrade writes it: the
// user's "-P-" file is never changed; a private raw copy of its data carries
// the device's own base parameter block in its last 64 bytes. Only an image
// whose data fill the base flash from its start to the block's end can carry
// the block there: a raw binary file of exactly that size, or an Intel HEX
// file whose data start at the flash's start and are exactly that long. Any
// other image would put its last bytes somewhere else in the flash.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

class BaseParameterBlock;

class BaseImageCopy {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // The base processor's flash from 0x08000000 to its parameter block's end.
    static constexpr quint32 kFlashStart = 0x08000000;
    static constexpr qint64 kImageSize = 0x8000;
    static constexpr qint64 kBlockOffset = 0x7FC0;

    // Whether the image at this path can carry the block (the flash runner
    // reads a path containing ".hex" as Intel HEX, any other as raw binary).
    // Otherwise *why says what is wrong.
    static bool isUsable(const QString& imagePath, QString* why);

    // Writes the image's data with `block` over their last 64 bytes to
    // copyPath, a raw binary file. The image file is only read. False, with
    // the reason in *why, when anything fails.
    static bool write(const QString& imagePath, const BaseParameterBlock& block, const QString& copyPath,
                      QString* why);

private:
    static bool readData(const QString& imagePath, QByteArray* data, QString* why);
    static QString wrongSize();
};
