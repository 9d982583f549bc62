// Puts a downloaded program file in the place of the program, in two steps
// with the proof that it runs between them (ProgramUpdate). stage() copies
// the new file beside the program under a name of its own
// ("." + the program's file name + ".update"), checks that it is a program of
// the kind the running one is (ExecutableImage), gives it the permission bits
// of the program it replaces and flushes it to the disk; the new program is
// started from there. replaceWithStaged(), once it has confirmed that it runs,
// makes the backup ("backup_" + the program's file name) without moving the
// program away (a hard link, or where the file system has none a copy
// flushed to the disk), and one rename puts the staged file in the program's
// place; the folder is flushed after. So there is a whole program file at
// every moment, and it is the old program until the new one has run. Every
// step is checked; a failure leaves the program as it was. The backup goes
// once the new program has taken over; what an update cut short leaves (the
// backup, the staged file) goes at the next ordinary start.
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
        bool ok = false;
        QString message;  // why it failed, and what state the program was left in
    };

    // The mode of a program file that replaces none: 0755.
    static const QFileDevice::Permissions kProgramPermissions;

    // `operations` null: the real file system. Not owned.
    explicit ProgramInstaller(const QString& programFile, FileOperations* operations = nullptr);

    static QString backupFileFor(const QString& programFile);
    static QString stagingFileFor(const QString& programFile);
    // The program file that a running program stands for: for a new program
    // started from its staging name, the file it is installed as; otherwise
    // the file itself.
    static QString programFileFor(const QString& runningFile);
    // Removes what an update cut short left beside the program: its backup
    // and a staged file.
    static void removeLeftoversOf(const QString& programFile);

    QString programFile() const { return program_; }
    QString backupFile() const { return backup_; }
    QString stagingFile() const { return staging_; }

    // Copies `downloadedFile` to the staging file, checked, with the
    // program's permission bits, on the disk. `downloadedFile` is left in
    // place; the caller removes it.
    Result stage(const QString& downloadedFile);
    // Puts the staged file in the program's place, keeping the backup.
    Result replaceWithStaged();
    // Once the new program has taken over.
    void removeBackup();
    // The staged file of a new program that did not take over.
    void discardStaged();

private:
    bool copyToStaging(const QString& downloadedFile, QString* why);
    bool makeBackup(QString* why);
    QFileDevice::Permissions programPermissions() const;
    Result unchangedAfter(const QString& failure);
    void flushFolder();
    void discard(const QString& path);

    QString program_;
    QString backup_;
    QString staging_;
    FileOperations defaultOperations_;
    FileOperations* files_;
};
