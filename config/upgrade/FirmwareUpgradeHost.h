// What the firmware upgrade and the device verification need from the window
// that runs them: the user's answers, the upgrade log, the progress bar, the
// event loop and pauses, the list of serial ports, the recovery folder, and the
// window's own device steps (configuration mode, the hand-overs to the
// bootloaders, the bootloader baud rate, the base page, the flash runner).
// The settings dialog implements it; the device steps work on the process's
// driver object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class FirmwareImage;
struct FlashTarget;

namespace kalmero {
class KalmeroDriver;
}

// How a hand-over of the line to a bootloader went.
enum class HandOver {
    Confirmed,  // the device said it hands the line over
    NotDone,    // it did not: it refused, or the mode could not be entered
    Unknown,    // its answer was lost: the bootloader may have the line already
};

class FirmwareUpgradeHost {
public:
    virtual ~FirmwareUpgradeHost() = default;

    // An OK/Cancel question; true for OK.
    virtual bool ask(const QString& text) = 0;
    // The same with Cancel as the default.
    virtual bool askRisky(const QString& text) = 0;
    // A notice the user confirms.
    virtual void show(const QString& text) = 0;
    // One of `items` (by index), chosen under the question `text`; -1 when
    // the user cancelled.
    virtual int choose(const QString& text, const QStringList& items) = 0;

    // The upgrade log: emptied, a new line, text at the cursor.
    virtual void clearLog() = 0;
    virtual void appendLog(const QString& line) = 0;
    virtual void insertLog(const QString& text) = 0;

    virtual void setProgressRange(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    // The bar as it stands while nothing runs.
    virtual void resetProgress() = 0;
    // Handles the events that have arrived meanwhile.
    virtual void processEvents() = 0;
    virtual void sleep(int ms) = 0;

    // Whether the system still lists the serial port of this name.
    virtual bool portPresent(const QString& portName) = 0;
    // The private folder that keeps what a later upgrade recovers a scanner
    // from, across restarts; empty, with the reason in *why, when there is
    // none.
    virtual QString recoveryFolder(QString* why) = 0;

    // The window's receiver of the driver's progress steps, bound to this
    // driver object (once).
    virtual void bindProgress(kalmero::KalmeroDriver& driver) = 0;
    // Configuration mode, with the mode switch first or with 0xF0 alone. True
    // when the device answered; *mode is the mode byte it reported last.
    virtual bool enterConfigMode(bool switchFirst, quint8* mode) = 0;
    // The command the last entry failed at ("0x11", "0xF0"); empty after an
    // entry the device answered.
    virtual QString configEntryFailure() = 0;
    // Hand the line to the first or the base processor's bootloader.
    virtual HandOver prepareModuleFlash() = 0;
    virtual HandOver prepareBaseFlash() = 0;
    // Stores the first processor's bootloader baud rate in the record.
    virtual bool readBootloaderBaud() = 0;
    // The base processor's parameter page through its bootloader, and the
    // product ID of the processor it was read from; the driver object is new
    // and unconnected afterwards. The device hands the line to that
    // bootloader first, unless `waiting` names the processor (its product ID)
    // whose bootloader has the line already: then only that one is read, and
    // its bootloader stays.
    virtual bool readBasePage(QByteArray* page, quint16* productId, quint16 waiting) = 0;
    // Writes the image with the record's options into the processor that
    // `target` names (FlashTarget); *stage tells how far the run got.
    // firstAttempt adds the wait before the bootloader is woken.
    virtual bool runFlash(const FirmwareImage& image, int* stage, bool firstAttempt, FlashTarget* target) = 0;
};
