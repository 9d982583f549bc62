// The settings dialog's voltage check: the steps run in VoltageCheck; the
// dialog lends it the voltage page's log and fields, the progress bar, its
// message box, the configuration-mode entry and the busy flag.
#include "SettingsDialog.h"

#include "KalmeroDriver.h"
#include "VoltageCheck.h"
#include "VoltageCheckHost.h"
#include "ui_settingsdialog.h"

#include <QCoreApplication>
#include <QThread>

namespace {

class DialogVoltageHost : public VoltageCheckHost {
public:
    DialogVoltageHost(SettingsDialog& dialog, Ui_SettingsDialog& ui, bool& busy) : dialog_(dialog), ui_(ui), busy_(busy)
    {
    }

    void processEvents() override { QCoreApplication::processEvents(); }
    void sleep(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
    void setProgressMaximum(int maximum) override { ui_.progressBar->setMaximum(maximum); }
    void setProgressValue(int value) override { ui_.progressBar->setValue(value); }
    void clearLog() override { ui_.checkTextEdit->clear(); }
    void appendLog(const QString& line) override { ui_.checkTextEdit->append(line); }
    void showMessage(const QString& text) override { dialog_.showMessage(text); }
    void showStandbyVoltage(const QString& text) override { ui_.standyVoltagelineEdit->setText(text); }
    void showLoadVoltage(const QString& text) override { ui_.loadVoltagelineEdit->setText(text); }
    // The entry's message is not shown: the log says how far the check got.
    bool enterConfigMode() override
    {
        QString message;
        return dialog_.enterConfigMode(message);
    }
    QString configEntryFailure() override { return dialog_.configEntryFailedAt(); }
    void setBusy() override { busy_ = true; }
    bool isBusy() const override { return busy_; }

private:
    SettingsDialog& dialog_;
    Ui_SettingsDialog& ui_;
    bool& busy_;
};

}  // namespace

bool SettingsDialog::checkVoltage()
{
    kalmero::KalmeroDriver* driver = kalmero::KalmeroDriver::instance.load();
    if (!driver)
        return false;
    DialogVoltageHost host(*this, *ui, busy);
    return VoltageCheck(*driver, host).run();
}
