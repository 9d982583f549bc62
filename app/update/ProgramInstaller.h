// Puts a downloaded program file in the place of the program: the new file is
// first copied beside the program, checked to be a program of the kind the
// running one is (ExecutableImage), made executable (owner read/write/
// execute, group and others read/execute) and flushed to the disk; then the
// backup ("backup_" + the program's file name, in the same folder) is made
// without moving the program away (a hard link, or where the file system has
// none a copy flushed to the disk), and one rename puts the new file in the
// program's place, so that there is a program file at every moment and a
// power cut soon after leaves a whole one. Every step is checked; a failure
// leaves the program as it was. A new program that cannot be started is
// replaced by its backup again (restoreBackup), again with one rename; the
// backup goes once the new program has shown that it runs, or at the next
// start.
#pragma once

#include <QCoreApplication>
#include <QFileDevice>
#include <QString>

class ProgramInstaller {
    Q_DECLARE_TR_FUNCTIONS(ProgramInstaller)

public:
    // The file operations the installer uses; tests make single steps fail.
    // Each returns false with the reason in *why.
    class FileOperations {
    public:
        virtual ~FileOperations() = default;
        virtual bool copy(const QString& from, const QString& to, QString* why);
        // A second name for the same file (a hard link).
        virtual bool link(const QString& from, const QString& to, QString* why);
        // Renames `from` to `to`, replacing what `to` names in one step.
        virtual bool replace(const QString& from, const QString& to, QString* why);
        virtual bool setPermissions(const QString& path, QFileDevice::Permissions permissions, QString* why);
        virtual bool remove(const QString& path, QString* why);
        // Writes what the system holds of a file, or of a folder's entries,
        // to the disk.
        virtual bool flush(const QString& path, QString* why);
    };

    struct Result {
        bool installed = false;
        QString message;  // why it failed, and what state the program was left in
    };

    // The mode of an installed program file: 0755.
    static const QFileDevice::Permissions kProgramPermissions;

    // `operations` null: the real file system. Not owned.
    explicit ProgramInstaller(const QString& programFile, FileOperations* operations = nullptr);

    static QString backupFileFor(const QString& programFile);
    // Removes the backup an earlier update left beside the program, if any.
    static void removeBackupOf(const QString& programFile);
    // Puts the backup back in the place of a new program that did not start;
    // false, with the reason in *why, when there is none or it cannot be.
    static bool restoreBackup(const QString& programFile, QString* why, FileOperations* operations = nullptr);

    QString programFile() const { return program_; }
    QString backupFile() const { return backup_; }
    // The new file's name while it is prepared beside the program.
    QString stagingFile() const { return staging_; }

    // Installs `downloadedFile`, which is left in place; the caller removes it.
    Result install(const QString& downloadedFile);

private:
    bool stage(const QString& downloadedFile, QString* why);
    bool makeBackup(QString* why);
    Result unchangedAfter(const QString& failure);
    void flushFolder();
    void discard(const QString& path);

    QString program_;
    QString backup_;
    QString staging_;
    FileOperations defaultOperations_;
    FileOperations* files_;
};
