// A settings dialog as the dialog tests drive it: prompts that answer at once,
// a port list the test fills, mostly the scanner emulator behind it, and on
// demand the stand-in acquisition worker on its own thread, wired to the
// dialog as the main window wires the real one. The teardown drops the
// worker, the dialog, the process's driver object and the emulator in that
// order, then puts back what the test changed in the settings store and the
// environment.
#pragma once

#include "FixedSerialPorts.h"
#include "QtGTestPrinters.h"
#include "RecordingPrompts.h"
#include "ScannerEmulator.h"
#include "ScopedEnvironment.h"
#include "SettingsDialog.h"
#include "StandInWorker.h"

#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

class QProgressBar;
class QTabWidget;
class QToolButton;

class DialogFixture : public ::testing::Test {
protected:
    static constexpr int kBaud = 230400;

    void TearDown() override;

    // Processes the GUI thread's events until `done` holds; false after `limit`.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    // Drops any driver object an earlier test left, then starts the emulator.
    void startEmulator(const emulator::Options& options = emulator::Options());
    // A new dialog (replacing the one before) with the fixture's prompts and,
    // unless another is given, its port list.
    void makeDialog(std::shared_ptr<SerialPortLister> lister = nullptr);
    // The device as the main window reports it: the model on `port` (empty:
    // the emulator's, if one runs) at kBaud.
    Settings deviceSettings(const char* model, const QString& port = QString()) const;
    void useModel(const char* model, const QString& port = QString());

    // The update server's address in the settings store, and whether plain
    // http may be used (the local server speaks it), until the test ends.
    void storeBaseUrl(const QString& baseUrl, bool allowHttp = true);
    // TMPDIR and the per-user data folder point into folders of the test's
    // own until it ends, so that the dialog's private folders, scratch files
    // and kept records are the test's alone.
    void usePrivateTemp();

    // The stand-in worker connected and streaming.
    void startStreamingWorker();
    void stopWorker();

    void expectNothingSent() const;

    QToolButton* okButton() const;
    // The firmware page's button that fetches the update list.
    QToolButton* listButton() const;
    QTabWidget* pages() const;
    QProgressBar* progress() const;
    // The firmware page's log.
    QString log() const;

    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::unique_ptr<SettingsDialog> dialog;
    std::shared_ptr<RecordingPrompts> prompts;
    std::shared_ptr<FixedSerialPorts> ports = std::make_shared<FixedSerialPorts>();
    std::unique_ptr<QThread> workerThread;
    StandInWorker* worker = nullptr;
    bool streamed = false;

private:
    std::unique_ptr<QTemporaryDir> privateTemp_;
    std::unique_ptr<ScopedEnvironment> tmpdir_;
    std::unique_ptr<ScopedEnvironment> dataHome_;
    bool baseUrlStored_ = false;
};
