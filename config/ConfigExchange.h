// One command of the scanner's configuration mode and its own whole answer,
// judged by the one verdict (DeviceAnswer). Whatever is queued before the
// command goes out cannot answer it and is dropped; the answer is all that
// arrives until the line has been quiet for a short gap after a line end,
// within the command's time-out, and the device's error text anywhere in it
// means the command was not carried out. A command is sent again only when
// the device said it did not carry it out, or, for a command that changes
// nothing by being sent twice, when it did not answer: an unanswered step,
// store, load switch or hand-over may have been carried out, and is never
// sent again as if it had not.
#pragma once

#include "DeviceAnswer.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <string>

namespace kalmero {
class KalmeroDriver;
}

class ConfigExchange {
    // The texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // How long the device has for each answer.
    static constexpr uint32_t kDeviceTimeoutMs = 2000;
    // The mode byte of the mode switch that means the configuration mode.
    static constexpr quint8 kConfigurationMode = 1;
    // How long the session end, which the device takes without an answer,
    // is listened to for the device's error text.
    static constexpr uint32_t kListenMs = 500;

    enum class Command {
        ModeSwitch,      // 0x11, answered by the mode byte (or, by some firmware, a line)
        ModeSwitchText,  // 0x11 answered by a line
        CompleteEntry,   // 0xF0, sent three times
        CheckBurst,      // 0xF0, sent 101 times with progress
        SyncBurst,       // 0xA5, sent 53 times with progress
        StepCwPositive,  // 0xC8..0xCB: the zero angle a quarter degree
        StepCwNegative,
        StepCcwPositive,
        StepCcwNegative,
        Save,              // 0xD5
        ModuleParameters,  // 0xDA
        BootloaderBaud,    // 0x13, then the first processor's bootloader has the line
        ModuleBootloader,  // 0xAA, the same hand-over
        ModuleBootloaderAgain,  // 0x14, the same hand-over in a recovery
        BaseBootloader,    // 0x3F, the base processor's bootloader gets the line
        StandbyTest,       // 0x02
        LoadTest,          // 0x03
        EndTest,           // 0x04
        LoadOn,            // 0x3C
        LoadOff,           // 0x3D
        RequestReading,    // 0x38
        Reading,           // 0x39
        LoadRatio,         // 0x18
        EndSession,        // 0x40, taken without an answer
        HealthQuery,       // 0x92, answered framed only outside the mode
    };

    struct Answer {
        Command command = Command::HealthQuery;
        DeviceAnswer::Kind kind = DeviceAnswer::Kind::NoAnswer;
        // Everything the device said for the command, a framed reply's bytes
        // aside; from its last send.
        std::string text;
        // A framed reply came; value is its byte (one-byte commands).
        bool framed = false;
        quint8 value = 0;
        int sends = 0;

        bool answered() const { return kind == DeviceAnswer::Kind::Answered; }
        // The outcome is not known: the device may or may not have carried
        // the command out.
        bool unknown() const { return kind == DeviceAnswer::Kind::NoAnswer || kind == DeviceAnswer::Kind::LineGone; }
        QString name() const { return ConfigExchange::name(command); }
    };

    // Sends the command up to `attempts` times, as the rule above allows;
    // `between` runs before each further send (the windows stay alive).
    static Answer send(kalmero::KalmeroDriver* driver, Command command, int attempts = 1,
                       const std::function<void()>& between = nullptr, uint32_t timeout = kDeviceTimeoutMs);

    // The command's byte as the log and the messages name it: "0xD5".
    static QString name(Command command);
    static uint8_t code(Command command);
    // Sending it twice changes nothing that sending it once does not.
    static bool repeatable(Command command);
    // The line of a message that names the commands a failure came from.
    static QString failedCommandsLine(const QStringList& commands);
    // `text` with that line under it (the line alone when text is empty).
    static QString withFailedCommands(const QString& text, const QStringList& commands);

private:
    static Answer sendOnce(kalmero::KalmeroDriver* driver, Command command, uint32_t timeout);
};
