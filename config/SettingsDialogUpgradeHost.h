// The settings dialog as the firmware upgrade's and the device verification's
// host: its prompts, the firmware page's log and progress bar, the serial port
// list and its own device steps. For the dialog's source files only.
#pragma once

#include "SettingsDialog.h"

#include "DialogPrompts.h"
#include "FirmwareUpgradeHost.h"
#include "FlashRunner.h"
#include "KalmeroDriver.h"
#include "KeptBaseBlocks.h"
#include "SerialPortLister.h"
#include "ui_settingsdialog.h"

#include <QCoreApplication>

// Holds nothing but a reference to the dialog, so it must not outlive it. The device steps pass
// their inputs and results through dialog fields: a method sets flags such as checkModeFirst
// before the call and copies fields such as deviceMode or basePageRead after it, so the order
// inside each method matters.
class SettingsDialog::UpgradeHost : public FirmwareUpgradeHost {
public:
    explicit UpgradeHost(SettingsDialog& dialog) : dialog_(dialog) {}

    bool ask(const QString& text) override { return dialog_.askQuestion(text); }
    bool askRisky(const QString& text) override { return dialog_.askRiskyQuestion(text); }
    void show(const QString& text) override { dialog_.showMessage(text); }
    int choose(const QString& text, const QStringList& items) override
    {
        bool chosen = false;
        const QString item =
            dialog_.prompts->chooseItem(&dialog_, dialog_.windowTitle(), text, items, 0, false, &chosen);
        // The index is found by text, so of two equal items the first is reported; picking "B"
        // from "A", "B" gives 1, a cancelled prompt -1.
        return chosen ? items.indexOf(item) : -1;
    }
    void clearLog() override { dialog_.ui->updatelog->clear(); }
    void appendLog(const QString& line) override { dialog_.ui->updatelog->appendPlainText(line); }
    void insertLog(const QString& text) override { dialog_.ui->updatelog->insertPlainText(text); }
    // A maximum of 0 makes Qt show the bar as busy.
    void setProgressRange(int maximum) override { dialog_.ui->progressBar->setRange(0, maximum); }
    void setProgressValue(int value) override { dialog_.ui->progressBar->setValue(value); }
    void resetProgress() override { dialog_.resetProgressBar(); }
    void processEvents() override { QCoreApplication::processEvents(); }
    // The same replaceable pause that the flash runner uses, see setRunnerPause.
    void sleep(int ms) override { dialog_.runnerPause(ms); }

    bool portPresent(const QString& portName) override
    {
        // The ports are listed anew on each call, so a caller that polls sees a device come and
        // go.
        for (const SerialPortEntry& port : dialog_.portLister->availablePorts()) {
            if (port.isNamed(portName))
                return true;
        }
        return false;
    }

    QString recoveryFolder(QString* why) override { return KeptBaseBlocks::programFolder(why); }

    void bindProgress(kalmero::KalmeroDriver& driver) override { dialog_.bindProgressReceiver(&driver); }

    bool enterConfigMode(bool switchFirst, quint8* mode) override
    {
        dialog_.checkModeFirst = switchFirst;
        // The flows have their own texts for a failed entry.
        QString unused;
        const bool entered = dialog_.enterConfigMode(unused);
        *mode = dialog_.deviceMode;
        return entered;
    }

    QString configEntryFailure() override { return dialog_.configEntryFailure; }

    HandOver prepareModuleFlash() override { return handOver(dialog_.prepareModuleFlash()); }

    HandOver prepareBaseFlash() override
    {
        // An earlier enterConfigMode may have left this flag true; it stays in the dialog between
        // calls.
        dialog_.checkModeFirst = false;
        return handOver(dialog_.prepareBaseFlash());
    }

    bool readBootloaderBaud() override { return dialog_.readBootloaderBaud(); }

    bool readBasePage(QByteArray* page, quint16* productId, quint16 waiting) override
    {
        dialog_.checkModeFirst = false;
        // What the entry below says, not what an earlier one said.
        dialog_.configEntryFailure.clear();
        // A waiting value of 0 takes the ordinary read. If the read fails, neither output is
        // touched; an empty page also returns false, but after both were written.
        if (!(waiting != 0 ? dialog_.readWaitingBasePage(waiting) : dialog_.readBaseConfig()))
            return false;
        *page = dialog_.basePageRead;
        *productId = dialog_.basePageProcessor;
        return !page->isEmpty();
    }

    bool runFlash(const FirmwareImage& image, int* stage, bool firstAttempt, FlashTarget* target) override
    {
        // runFlashOperation hands this field to the runner, so one left by an earlier job would
        // otherwise be run.
        dialog_.flashOperation = FlashRunner::Write;
        return dialog_.runFlashOperation(stage, firstAttempt, &image, target);
    }

private:
    HandOver handOver(bool confirmed) const
    {
        // The flag splits only the failures, and it is read after the prepare call, which is
        // evaluated as the argument.
        if (confirmed)
            return HandOver::Confirmed;
        return dialog_.handOverUnknown ? HandOver::Unknown : HandOver::NotDone;
    }

    SettingsDialog& dialog_;
};
