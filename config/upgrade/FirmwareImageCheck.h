// Whether an image file can be written into a processor's flash from a start
// address, found out before anything is sent to the scanner: the file exists,
// is a regular file and is not empty, it reads as the flash runner will read
// it (Intel HEX parsed whole, up to its end-of-file record), its data fit the
// largest flash of the device table, and an Intel HEX file is built for the
// start address (the runner writes the image there whatever the file's own
// addresses say). Whether the image fits the connected processor's flash only
// its bootloader can tell.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <string>

class FirmwareImageCheck {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // True with *dataLength set to the bytes the runner writes (the parsed
    // image of an Intel HEX file, the size of a raw one). False with *why
    // naming the file, what is wrong with it and that nothing was sent.
    static bool check(const QString& path, quint32 startAddress, quint32* dataLength, QString* why);

private:
    static bool checkHex(const std::string& path, quint32 startAddress, quint32* dataLength, QString* reason);
    static bool checkRaw(const std::string& path, quint32* dataLength, QString* reason);
    static QString tooLarge();
};
