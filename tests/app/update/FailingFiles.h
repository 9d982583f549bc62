// File operations for the installer that fail where a test says, as the file
// system would (a full disk, a folder the user may not write, a file in use).
#pragma once

#include "ProgramInstaller.h"

#include <QString>

#include <functional>

class FailingFiles : public ProgramInstaller::FileOperations {
public:
    // operation is "copy", "link", "replace", "chmod", "remove" or "flush";
    // `to` is empty for the last three. Every operation is asked about, in
    // order.
    using Match = std::function<bool(const char* operation, const QString& from, const QString& to)>;

    explicit FailingFiles(Match match) : match_(std::move(match)) {}

    bool copy(const QString& from, const QString& to, QString* why) override
    {
        return !fail("copy", from, to, why) && FileOperations::copy(from, to, why);
    }
    bool link(const QString& from, const QString& to, QString* why) override
    {
        return !fail("link", from, to, why) && FileOperations::link(from, to, why);
    }
    bool replace(const QString& from, const QString& to, QString* why) override
    {
        return !fail("replace", from, to, why) && FileOperations::replace(from, to, why);
    }
    bool setPermissions(const QString& path, QFileDevice::Permissions permissions, QString* why) override
    {
        return !fail("chmod", path, QString(), why) && FileOperations::setPermissions(path, permissions, why);
    }
    bool remove(const QString& path, QString* why) override
    {
        return !fail("remove", path, QString(), why) && FileOperations::remove(path, why);
    }
    bool flush(const QString& path, QString* why) override
    {
        return !fail("flush", path, QString(), why) && FileOperations::flush(path, why);
    }

    static bool named(const QString& path, const char* name) { return path.endsWith(QLatin1Char('/') + QLatin1String(name)); }

private:
    bool fail(const char* operation, const QString& from, const QString& to, QString* why)
    {
        if (!match_(operation, from, to))
            return false;
        *why = QStringLiteral("injected %1 failure").arg(QLatin1String(operation));
        return true;
    }

    Match match_;
};
