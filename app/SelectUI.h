// The start dialog: port, model, language, skin and power-off protection, and
// the device probe that lets the user on. It stays alive after acceptance;
// the main window reads its choices for every connect.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QToolButton;
class QTranslator;

namespace Ui {
class SelectUI;
}

namespace kalmero {
class KalmeroDriver;
}

class SelectUI : public QDialog {
    Q_OBJECT

public:
    explicit SelectUI(QWidget* parent = nullptr);
    ~SelectUI() override;

    // Read by the main window at the moment of use.
    QString portName() const;
    QString modelName() const;
    int baudRate() const;
    bool intensityMode() const;
    bool heartbeatChecked() const;
    QString language() const;
    QString skin() const;

    void setHeartbeatChecked(bool checked);
    void setModelName(const QString& model);

    // Probe steps, on the driver behind KalmeroDriver::instance.
    bool checkHealth();
    bool readDeviceInfo();
    bool readScanFrequency();
    // True when the device's power-off protection is on.
    bool queryPowerOffProtection();
    bool setPowerOffProtection(bool wanted);
    // True for clockwise.
    bool readMotorDirection();

    void loadSettings();
    void refreshPortList();

    // Puts a message box to the user and returns the button chosen. Every box
    // of the dialog goes through it; the default runs the box modally.
    using Prompt = std::function<int(QMessageBox&)>;
    void setPrompt(Prompt prompt);

public slots:
    void initForm();
    void changeLanguage(bool trig);
    void changeStyle();
    void on_okBtn_clicked();
    void on_portcomboBox_clicked();

public:
    // Probe results, handed to the main window after acceptance. Models that
    // have no rate code or no readable frequency leave them at 0.
    QString infoText;
    QString deviceModel;
    int32_t rateCode = 0;
    double frequency = 0.0;
    uint8_t firmwareMajor = 0;
    uint8_t firmwareMinor = 0;  // minor * 10 + patch
    uint8_t hardwareVersion = 0;
    bool clockwise = true;

    std::unique_ptr<Ui::SelectUI> ui;
    QString currentLanguage;
    QString currentSkin;
    QTranslator* translator = nullptr;  // owned by the application object
    // Qt's own texts (the buttons of message boxes and file dialogs), from
    // the distribution's Qt translations; installed for Chinese only. Owned
    // by the application object.
    QTranslator* qtTranslator = nullptr;
    QMessageBox messageBox;             // the probe's questions

private:
    // A health query's outcome: answered good (or merely "bad"), answered
    // with the internal-error status, or not answered at all.
    enum class Health { Good, Faulty, Silent };

    bool runProbe();
    Health readHealth();
    QString exchangeFailureText() const;
    bool connectDevice();
    void giveUp(bool disconnectFirst);
    void reconcileProtection();
    void reportProtectionFailure();
    std::optional<bool> probeProtection();
    bool ask(const QString& text, const QString& informativeText);

    void keepClearOfSizeGrip();
    void installTranslator();
    void applyLanguage(const QString& language);
    void applyQtTranslation(bool chinese);
    void applySkin();
    void applyStoredChoices(int index, const QString& port);
    QAction* addMenuAction(QToolButton* button, const char* source, bool checked);
    void retranslateMenus();

    static kalmero::KalmeroDriver* driver();

    Prompt prompt_;
};
