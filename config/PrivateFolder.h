// A folder only this user can enter: created 0700 when missing; an existing
// one is accepted only when it is a real folder (no link) that this user owns,
// and is closed to everyone else. The download folder in the shared temporary
// location and the persistent recovery folder are both made this way.
#pragma once

#include <QCoreApplication>
#include <QString>

class PrivateFolder {
    // Its texts were the download helper's and keep their catalogue.
    Q_DECLARE_TR_FUNCTIONS(QGCFileDownload)

public:
    // The folder's parent must exist. False with the reason in *why.
    static bool make(const QString& path, QString* why);
};
