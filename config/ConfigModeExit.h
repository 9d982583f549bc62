// Ends a configuration session (0x40) and looks for the device back in its
// normal mode; only then the exit counts as done. A session entered with the
// mode switch is also switched back: the switch answers the mode it leaves
// the device in, and a device that answers "still in the mode" is switched
// once more. Without the switch, or when the switch goes unanswered, the
// device shows its normal mode by answering the health query with its framed
// reply, which it gives only outside the configuration mode.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>

namespace kalmero {
class KalmeroDriver;
}

class ConfigModeExit {
    // The texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    static constexpr uint32_t kDeviceTimeoutMs = 2000;

    struct Result {
        bool confirmed = false;
        // Unless confirmed, the command whose effect the device did not show:
        // "0x40", or "0x11" when the switch should have brought it out.
        QString failedCommand;
        int modeSwitches = 0;        // 0x11 sent
        int modeSwitchAnswers = 0;   // of them answered
    };

    // switchedIn: the session was entered with the mode switch 0x11.
    // betweenCommands runs before a second switch and before the health
    // query (the windows stay alive while an unsure exit takes its time).
    static Result leave(kalmero::KalmeroDriver* driver, bool switchedIn,
                        const std::function<void()>& betweenCommands);

    // What the user is told when the exit is not confirmed.
    static QString powerCycleAdvice();
    // text, with the advice on a line of its own unless the exit was confirmed.
    static QString withAdvice(const QString& text, bool confirmed);
};
