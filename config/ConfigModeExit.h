// Ends a configuration session (0x40) and looks for the device back in its
// normal mode; only then the exit counts as done. An error text to 0x40 is
// no exit. A session entered with the mode switch is also switched back (a
// switch that answers "still in the mode" once more), but the switch's flag
// is not the session: on every model the exit counts only once the device
// answers the health query with its framed reply, which it gives only
// outside the configuration mode.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

namespace kalmero {
class KalmeroDriver;
}

class ConfigModeExit {
    // The texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    struct Result {
        bool confirmed = false;
        // Unless confirmed, the command whose effect the device did not show:
        // "0x40" (refused, or the line gone), "0x11" when the switch never
        // said it had left the mode, else the health query "0x92".
        QString failedCommand;
        int modeSwitches = 0;        // 0x11 sent
        int modeSwitchAnswers = 0;   // of them answered with the mode byte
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
