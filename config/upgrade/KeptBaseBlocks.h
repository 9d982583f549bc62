// The base parameter blocks that two-processor upgrades read, kept in a
// private folder under each device's serial number, and the base stages that
// were left unfinished, one record per serial number. An upgrade keeps the
// block before it erases anything and notes the base stage as open until the
// base processor is written; a later upgrade that finds the base processor
// waiting in its bootloader (its page unreadable) can then put the device's
// own block back. A stage record also names the model and the processors
// (their product IDs, GET ID) the upgrade found, so that a later upgrade puts
// a block back only into the processor that record was written for. File
// names are built from a serial number's sixteen digits alone, so that
// nothing a device reports can make a path of its own. Every record is
// written whole or not at all, and only this user's files are records
// (RecoveryFile).
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class BaseParameterBlock;

class KeptBaseBlocks {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // What a stage record holds: the device's serial number, the model it was
    // upgraded as, and the product IDs of its base processor and, once the
    // first stage has named it, of its first processor (0: not known; so in
    // the records of earlier versions, which hold the serial number alone).
    struct Stage {
        QString serial;
        QString model;
        quint16 baseProcessor = 0;
        quint16 moduleProcessor = 0;
    };

    // Empty folder: nothing can be kept or found.
    explicit KeptBaseBlocks(QString folder);

    // The program's own folder for them: private, in the user's local
    // application data, which outlives a restart (the temporary folder does
    // not, and a roaming profile could bring back another machine's records
    // or an older state). Records an earlier version left in the download
    // folder are moved into it. Empty, with the reason in *why, when it
    // cannot be made private or a record cannot be moved.
    static QString programFolder(QString* why);

    // Keeps the block under its serial number (a valid one,
    // BaseParameterBlock::isValidSerial), replacing what was kept for it.
    // False with the reason in *why.
    bool keep(const BaseParameterBlock& block, QString* why) const;
    // The block kept for this serial number; false when there is none.
    bool find(const QString& serial, BaseParameterBlock* block) const;

    // Writes, while nothing has been erased, the record that will say the
    // base stage of this device is open, so that opening it later writes
    // nothing new; false with the reason in *why.
    bool prepareBaseStage(const Stage& stage, QString* why) const;
    // Adds the first processor's product ID to the device's stage record
    // (prepared or open); false when there is none or it cannot be written.
    bool noteModuleProcessor(const QString& serial, quint16 productId) const;
    // The base stage of this device is about to change the base processor
    // (its erase begins); false with the reason in *why. A stage open
    // already stays open as it is.
    bool openBaseStage(const Stage& stage, QString* why) const;
    // That base stage wrote the base processor whole.
    void closeBaseStage(const QString& serial) const;
    // The serial numbers of the devices whose base stage was opened and not
    // closed, in ascending order.
    QStringList unfinishedBaseStages() const;
    // Their records, in the same order.
    QList<Stage> unfinishedStages() const;
    // Every stage record, prepared or open, in ascending order of serial
    // numbers (one per device; an open one wins).
    QList<Stage> stages() const;
    // The serial numbers whose blocks are kept, in ascending order.
    QStringList keptSerials() const;
    // The names of the files in the folder that another user owns: no
    // record of this program, whatever their names say.
    QStringList foreignFiles() const;

    // Moves the blocks and the one unfinished-stage record that an earlier
    // version kept in `oldFolder` into this folder; what is kept here already
    // stays. False, with the reason in *why, when one cannot be written here
    // (it stays where it was).
    bool takeOver(const QString& oldFolder, QString* why) const;

private:
    QString blockPath(const QString& serial) const;
    QString stagePath(const QString& serial, const char* state) const;
    bool readStage(const QString& serial, const char* state, Stage* stage) const;
    QList<Stage> stagesIn(const char* state) const;
    bool moveBlock(const QString& oldPath, const QString& serial, QString* why) const;
    bool moveStage(const QString& oldPath, QString* why) const;
    // Why a serial number has no path here.
    QString noPathWhy() const;

    QString folder_;
};
