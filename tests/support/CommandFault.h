// A fault of the emulated scanner on one command, named as its command line
// names it: "silent" (carried out, not answered), "hang-up", "refuse" (not
// carried out, answered with the error text), "ignore" (neither); any other
// word leaves the command alone. It applies from the after+1st time on,
// count times (-1: always). Tests that use it link the emulator.
#pragma once

#include "ScannerEmulator.h"

#include <cstdint>
#include <string>

inline emulator::ReplyFault commandFault(uint8_t command, const std::string& how, int after = 0, int count = -1)
{
    emulator::ReplyFault fault;
    fault.command = command;
    fault.after = after;
    fault.count = count;
    fault.silent = how == "silent";
    fault.hangUp = how == "hang-up";
    fault.refuse = how == "refuse";
    fault.ignore = how == "ignore";
    return fault;
}

// The answer to a command shaped: a pause of stallMs after its first
// stallAfter bytes (-1: none), and an empty line after it.
inline emulator::ReplyFault shapedAnswer(uint8_t command, int stallAfter, int stallMs, bool emptyLine = false)
{
    emulator::ReplyFault fault;
    fault.command = command;
    fault.stallAfterBytes = stallAfter;
    fault.stallMs = stallMs;
    fault.emptyLine = emptyLine;
    return fault;
}

// Refused in two lines: an "ok" line first, then the error text.
inline emulator::ReplyFault refusedInTwoLines(uint8_t command)
{
    emulator::ReplyFault fault = commandFault(command, "refuse");
    fault.okFirst = true;
    return fault;
}
