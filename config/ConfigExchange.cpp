/*
 * Sends configuration commands through the driver and reduces whatever comes back to one Answer. A
 * constant table gives each command its byte, the shape of its reply, the driver method that reads
 * a text reply and whether a repeat is harmless. The send loop runs sendOnce for one exchange at a
 * time and decides from the verdict and the table's flag whether another is due. sendOnce picks
 * the driver call by reply shape and leaves the verdict to DeviceAnswer::ofLine. No state is kept
 * here between calls.
 */
#include "ConfigExchange.h"

#include "KalmeroDriver.h"

using kalmero::KalmeroDriver;

namespace {

using TextMember = int (KalmeroDriver::*)(std::string&, int&, uint32_t);

enum class Form { Value, Text, Unanswered, Health };

// A Form::Text row must have a member pointer, because sendOnce calls through it unchecked; the
// other forms use only the code.
struct Entry {
    ConfigExchange::Command command;
    uint8_t code;
    Form form;
    TextMember text;  // Form::Text
    bool repeatable;
};

using C = ConfigExchange::Command;

// Bytes are not unique: 0x11 and 0xF0 each stand under two commands, so rows are found by command
// and not by byte.
const Entry kEntries[] = {
    {C::ModeSwitch, 0x11, Form::Value, nullptr, false},
    {C::ModeSwitchText, 0x11, Form::Text, &KalmeroDriver::switchConfigModeText, false},
    {C::CompleteEntry, 0xF0, Form::Text, &KalmeroDriver::sendTextCommandF0, true},
    {C::CheckBurst, 0xF0, Form::Text, &KalmeroDriver::sendRepeatedCommandF0, false},
    {C::SyncBurst, 0xA5, Form::Text, &KalmeroDriver::sendRepeatedCommandA5, false},
    {C::StepCwPositive, 0xC8, Form::Text, &KalmeroDriver::stepZeroAngleCwPositive, false},
    {C::StepCwNegative, 0xC9, Form::Text, &KalmeroDriver::stepZeroAngleCwNegative, false},
    {C::StepCcwPositive, 0xCA, Form::Text, &KalmeroDriver::stepZeroAngleCcwPositive, false},
    {C::StepCcwNegative, 0xCB, Form::Text, &KalmeroDriver::stepZeroAngleCcwNegative, false},
    {C::Save, 0xD5, Form::Text, &KalmeroDriver::saveParameters, false},
    {C::ModuleParameters, 0xDA, Form::Text, &KalmeroDriver::readModuleParameters, true},
    {C::BootloaderBaud, 0x13, Form::Text, &KalmeroDriver::requestBootloaderBaud, false},
    {C::ModuleBootloader, 0xAA, Form::Text, &KalmeroDriver::enterBootloader, false},
    {C::ModuleBootloaderAgain, 0x14, Form::Text, &KalmeroDriver::sendTextCommand14, false},
    {C::BaseBootloader, 0x3F, Form::Text, &KalmeroDriver::enterBaseBootloader, false},
    {C::StandbyTest, 0x02, Form::Value, nullptr, true},
    {C::LoadTest, 0x03, Form::Value, nullptr, true},
    {C::EndTest, 0x04, Form::Value, nullptr, true},
    {C::LoadOn, 0x3C, Form::Value, nullptr, false},
    {C::LoadOff, 0x3D, Form::Value, nullptr, false},
    {C::RequestReading, 0x38, Form::Text, &KalmeroDriver::requestVoltageReading, true},
    {C::Reading, 0x39, Form::Text, &KalmeroDriver::readVoltageReading, true},
    {C::LoadRatio, 0x18, Form::Text, &KalmeroDriver::readLoadRatio, true},
    {C::EndSession, 0x40, Form::Unanswered, nullptr, false},
    {C::HealthQuery, 0x92, Form::Health, nullptr, true},
};

const Entry& entryOf(C command)
{
    for (const Entry& entry : kEntries) {
        if (entry.command == command)
            return entry;
    }
    // Reached only by a command without a row, which would then go out as the first row, 0x11. A
    // new enumerator therefore needs its own row.
    return kEntries[0];
}

}  // namespace

ConfigExchange::Answer ConfigExchange::send(KalmeroDriver* driver, Command command, int attempts,
                                            const std::function<void()>& between, uint32_t timeout)
{
    Answer answer;
    // Set before the loop, so that with attempts at 0 or below the caller still gets the command's
    // name, with NoAnswer and no sends.
    answer.command = command;
    for (int sent = 0; sent < attempts; ++sent) {
        if (sent > 0 && between)
            between();
        answer = sendOnce(driver, command, timeout);
        // Set after the call, since each send replaces the whole answer, text included.
        answer.sends = sent + 1;
        const bool refused = answer.kind == DeviceAnswer::Kind::CommandError;
        // A refusal is sent again whatever the command, silence only for a repeatable one. With
        // three attempts, LoadTest (0x03) may go out three times unanswered, while Save (0xD5)
        // stops after its first silence. LineGone ends the loop for both.
        const bool again = refused || (answer.kind == DeviceAnswer::Kind::NoAnswer && repeatable(command));
        if (!again)
            break;
    }
    return answer;
}

ConfigExchange::Answer ConfigExchange::sendOnce(KalmeroDriver* driver, Command command, uint32_t timeout)
{
    Answer answer;
    answer.command = command;
    if (!driver) {
        answer.kind = DeviceAnswer::Kind::LineGone;
        return answer;
    }
    const Entry& entry = entryOf(command);
    int result = -2;
    switch (entry.form) {
    case Form::Value: {
        uint8_t value = 0;
        result = driver->configValueCommand(entry.code, &value, answer.text, timeout);
        answer.framed = result == 0;
        // Copied even when the call failed, when it may be just the initial 0; readers must check
        // framed first.
        answer.value = value;
        break;
    }
    case Form::Text: {
        int length = 0;
        result = (driver->*entry.text)(answer.text, length, timeout);
        break;
    }
    case Form::Unanswered:
        // framed and value keep their defaults here, so the outcome shows in kind and text alone.
        result = driver->configUnansweredCommand(entry.code, answer.text, kListenMs, timeout);
        break;
    case Form::Health: {
        device_health health{};
        result = driver->configHealthQuery(&health, answer.text, timeout);
        answer.framed = result == 0;
        answer.value = health.status;
        break;
    }
    }
    // The error text outranks the result: a call that returned 0 still becomes CommandError when
    // the text holds it, so framed can be true beside a refusal.
    answer.kind = DeviceAnswer::ofLine(driver, result, answer.text);
    return answer;
}

QString ConfigExchange::name(Command command)
{
    // Upper-cased before the prefix is joined, so the "x" stays small; padding turns 0x02 from "2"
    // into "0x02".
    return QStringLiteral("0x") + QString::number(code(command), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

uint8_t ConfigExchange::code(Command command)
{
    return entryOf(command).code;
}

bool ConfigExchange::repeatable(Command command)
{
    return entryOf(command).repeatable;
}

QString ConfigExchange::failedCommandsLine(const QStringList& commands)
{
    return tr("失败的命令: %1").arg(commands.join(QStringLiteral(", ")));
}

QString ConfigExchange::withFailedCommands(const QString& text, const QStringList& commands)
{
    const QString line = failedCommandsLine(commands);
    return text.isEmpty() ? line : text + QLatin1Char('\n') + line;
}
