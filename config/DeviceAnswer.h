// How the scanner answered one command of its configuration mode: the one
// verdict that every configuration-mode flow goes by. Only an answer without
// the device's error text is a command carried out.
#pragma once

#include <QString>

#include <string>

namespace kalmero {
class KalmeroDriver;
}

class DeviceAnswer {
public:
    enum class Kind {
        Answered,      // the device answered: the command was carried out
        CommandError,  // it answered with its own error text: the command was not carried out
        NoAnswer,      // nothing came in time
        LineGone,      // the serial line is closed or hung up: nothing more will come
    };

    // The device's text for a command it did not carry out.
    static const char* const kCommandErrorText;

    // A command answered by a line of text: the driver's result and the line
    // it read.
    static Kind ofLine(kalmero::KalmeroDriver* driver, int result, const std::string& line);
    // A command answered by a framed reply, or one sent without any.
    static Kind ofResult(kalmero::KalmeroDriver* driver, int result);

    static bool carriesCommandError(const std::string& text);
    static bool carriesCommandError(const QString& text);
    // The driver's link can carry no more answers.
    static bool lineGone(kalmero::KalmeroDriver* driver);
};
