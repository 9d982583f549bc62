// The base processor's image as the two-processor upgrade writes it: a copy
// in memory of the checked "-P-" image whose last 64 bytes are the device's
// own base parameter block; the user's file is never changed and no working
// file is made. Only an image whose data fill the base flash from its start
// to the block's end can carry the block there: data that start at the
// flash's start (an Intel HEX image starts at its lowest data byte) and are
// exactly that long. Any other image would put its last bytes somewhere else
// in the flash.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

class BaseParameterBlock;
class FirmwareImage;

class BaseImageCopy {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // The base processor's flash from 0x08000000 to its parameter block's end.
    static constexpr quint32 kFlashStart = 0x08000000;
    static constexpr qint64 kImageSize = 0x8000;
    static constexpr qint64 kBlockOffset = 0x7FC0;

    // Whether the image can carry the block; otherwise *why says what is wrong.
    static bool isUsable(const FirmwareImage& image, QString* why);

    // The image with `block` over its last 64 bytes. False, with the reason
    // in *why, when the image cannot carry it.
    static bool make(const FirmwareImage& image, const BaseParameterBlock& block, FirmwareImage* copy, QString* why);

private:
    static QString wrongSize();
};
