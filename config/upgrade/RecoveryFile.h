// The small files a later upgrade recovers a scanner from (its kept base
// parameter block, the record of an unfinished base stage). They may be the
// only copy of a serial number and its base parameters, so a write either
// leaves the whole new content on disk or says why it did not: every byte is
// checked, the file and its folder are synced before the write counts, the
// old content stays until the new one has replaced it whole, and nothing is
// written through a symbolic link planted at the name. New files are readable
// by their owner alone (0600), and only files of this user are read: a record
// another user planted while the folder was open to others is no record.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class RecoveryFile {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // Replaces the file at `path` with exactly `bytes`. False, with the reason
    // in *why and the file as it was, when anything fails.
    static bool write(const QString& path, const QByteArray& bytes, QString* why);
    // Up to maxBytes of the regular file at `path` (a link is not followed)
    // that this user owns; false when there is no such file or it cannot be
    // read.
    static bool read(const QString& path, qint64 maxBytes, QByteArray* bytes);
    // The names of the entries in `folder` that another user owns, sorted.
    static QStringList foreignEntries(const QString& folder);
    // Gives the file `from` the name `to` in the same folder, replacing what
    // had that name (not a link or anything but a regular file), synced.
    // False with the reason in *why.
    static bool rename(const QString& from, const QString& to, QString* why);
    // Whether `path` names nothing, or a regular file; *why says what else
    // it is.
    static bool isFreeForWrite(const QString& path, QString* why);
    // Removes the file (not what a link points to); false when it stays.
    static bool remove(const QString& path);
};
