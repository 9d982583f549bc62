// A processor of the scanner that waits in its system bootloader in front of
// the line, as one whose program was erased or cut short does when its power
// returns: woken with the bootloader's framing and named by its product ID
// (GET ID). Asking changes nothing in the processor; its bootloader stays
// awake for whatever is written next.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>

class FirmwareUpgradeHost;

class WaitingBootloader {
public:
    // The product ID of the bootloader that answered on `port` at the first
    // of `bauds` that brought an answer (that rate in *baud); 0 when none
    // answered. The process's driver object is new and unconnected
    // afterwards.
    static quint16 find(const QString& port, const QList<uint32_t>& bauds, FirmwareUpgradeHost& host,
                        uint32_t* baud);

private:
    static quint16 askAt(const QString& port, uint32_t baud, FirmwareUpgradeHost& host);
};
