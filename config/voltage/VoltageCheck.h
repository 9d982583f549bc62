// The scanner's supply voltage at standby and under load: the device in
// configuration mode, five readings at standby, the load switched on until
// the device reports its load ratio at 0.1 or below, five readings under
// load; both averages shown with the calibration offset and every step
// logged. Each loop ends after a time of its own when its goal is not
// reached, and at once when the line is gone. Every reading and ratio is read
// strictly: a reply that is no figure, or the device's error text, ends the
// check. From the mode entry on every way out ends the session, and once the
// load may be on, it also ends the test and switches the load off; the check
// succeeds only when the device confirmed all of that and showed its normal
// mode again. Every failure is logged and shown, naming its step and its
// command. Runs on the caller's thread;
// the host keeps the window alive between the steps.
#pragma once

#include "ConfigExchange.h"
#include "VoltageReply.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>

class VoltageCheckHost;

namespace kalmero {
class KalmeroDriver;
}

class VoltageCheck {
    // The check's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // How long each loop may go on without reaching its goal.
    struct Limits {
        int standbyReadingsMs = 15000;
        int loadRatioMs = 30000;
        int loadReadingsMs = 15000;
    };

    static constexpr int kProgressMaximum = 14;
    static constexpr int kReadings = 5;

    VoltageCheck(kalmero::KalmeroDriver& driver, VoltageCheckHost& host);
    VoltageCheck(kalmero::KalmeroDriver& driver, VoltageCheckHost& host, const Limits& limits);
    VoltageCheck(const VoltageCheck&) = delete;
    VoltageCheck& operator=(const VoltageCheck&) = delete;

    // True when both measurements completed and the device confirmed the
    // end of the test, the load off and its normal mode again.
    bool run();

private:
    enum class Measurement { StandbyReadings, LoadRatio, LoadReadings };
    // OutOfTime also when the line is gone: no reading will come.
    enum class Outcome { Done, CommandError, NotANumber, OutOfTime, Stopped };

    struct Readings {
        Outcome outcome = Outcome::Stopped;
        QString command;  // the command whose answer ended them, unless Done or Stopped
        qint64 sum = 0;
        int count = 0;
    };

    // Each leaves in *failure what the user is told when it fails (empty
    // when the check was stopped).
    bool measureStandby(QString* failure);
    bool measureUnderLoad(QString* failure);
    Readings readVoltages(Measurement measurement);
    Readings waitForLoadRatio();
    // A reading or a ratio: its value, a failure naming its command, or
    // nothing this time (*pending: ask again).
    VoltageReply::Voltage takeReading(Readings* failure, bool* pending);
    VoltageReply::Ratio loadRatioReply(Readings* failure, bool* pending);
    bool readingAnswer(ConfigExchange::Command command, Readings* failure, bool* pending, QString* text);
    template <typename Reply>
    static void noteUnusable(const Reply& reply, Readings* failure);
    // A one-byte command; its failure, logged, in *failure.
    bool sendStep(ConfigExchange::Command command, const QString& refused, const QString& unanswered,
                  QString* failure);
    bool leaveLoadTest(QStringList* problems);
    bool endSession(QStringList* problems);
    void showProblems(QStringList problems);
    QString reportFailure(Measurement measurement, const Readings& readings);
    // Logs the failed step, empties the bar and returns the text for the user.
    QString failedStep(const QString& text);
    QString failedStep(const QString& text, const QString& command);
    void log(const QString& line);
    void setProgress(int value);
    void keepAlive();

    kalmero::KalmeroDriver& driver_;
    VoltageCheckHost& host_;
    const Limits limits_;
};
