// The base parameter blocks that two-processor upgrades read, kept in a
// private folder under each device's serial number, and the one base stage
// that was left unfinished. An upgrade keeps the block before it erases
// anything and notes the base stage as open until the base processor is
// written; a later upgrade that finds the base processor waiting in its
// bootloader (its page unreadable) can then put the device's own block back.
// File names are built from a serial number's sixteen digits alone, so that
// nothing a device reports can make a path of its own.
#pragma once

#include <QCoreApplication>
#include <QString>

class BaseParameterBlock;

class KeptBaseBlocks {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // Empty folder: nothing can be kept or found.
    explicit KeptBaseBlocks(QString folder);

    // Keeps the block under its serial number (a valid one,
    // BaseParameterBlock::isValidSerial), replacing what was kept for it.
    // False with the reason in *why.
    bool keep(const BaseParameterBlock& block, QString* why) const;
    // The block kept for this serial number; false when there is none.
    bool find(const QString& serial, BaseParameterBlock* block) const;

    // The base stage of the device with this serial number is about to
    // change the base processor; false with the reason in *why.
    bool openBaseStage(const QString& serial, QString* why) const;
    // That base stage wrote the base processor whole.
    void closeBaseStage(const QString& serial) const;
    // The serial number of the device whose base stage was opened last and
    // not closed; empty when none is.
    QString unfinishedBaseStage() const;

private:
    QString blockPath(const QString& serial) const;
    QString stagePath() const;
    // Why a serial number has no path here.
    QString noPathWhy() const;

    QString folder_;
};
