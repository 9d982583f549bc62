/*
 * Turns the program's arguments into a filled CommandLine and then carries those choices over to a
 * ScannerEmulator. One table of options drives both parse and usage: each entry holds its name,
 * its help and a function that checks the value and stores it. Options with a comma-separated
 * description go through a second layer of item tables, which fill a temporary object that is
 * merged into the CommandLine only when the whole description is good. Checks that need several
 * options together wait until all arguments are read. applyTo comes after a successful parse, and
 * saveFlashFiles writes the flash contents back afterwards.
 */
#include "CommandLine.h"

#include "ScannerDevice.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace emulator {
namespace {

using Apply = std::function<bool(CommandLine&, const std::string& value, std::string* error)>;

// One option: its name, the placeholder of its value (none for a flag), the
// lines of its help and what it does.
struct OptionSpec {
    const char* name;
    // A null pointer marks a flag; parse takes a following argument only when this is set.
    const char* value;
    const char* help;
    // Returns false to refuse the value. It may leave a message in error; parse shows the raw
    // value when that stays empty.
    Apply apply;
};

// Ten minutes: the upper limit of every delay given in an item list.
constexpr unsigned long kLongestDelayMs = 600000;

// The value of the name `text` in a table of names; false for a name it lacks.
template <typename T, size_t N>
bool parseName(const std::string& text, const std::pair<const char*, T> (&names)[N], T* value) {
    // The comparison is by characters and case-sensitive, so "Base" does not match "base". On a
    // miss the loop runs out and *value keeps what it had.
    for (const auto& [name, candidate] : names) {
        if (text == name) {
            *value = candidate;
            return true;
        }
    }
    return false;
}

// Reads a whole string as an unsigned number of at most max; *value is written only on success.
// The empty string has to be refused here, because strtoul would return 0 for it with end at the
// terminator, which looks like a valid zero. A leading sign is refused because strtoul accepts one
// and wraps a negative number round to a huge one.
bool parseNumber(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while a leading 0
    // means octal, so "010" gives 8.
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    // end stops at the first character that is not part of the number, so "12ms" is refused with
    // end at the "m".
    if (errno != 0 || *end != '\0' || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

// Adds a lower limit and stores the result in the type of the target. The cast itself checks
// nothing, so max must fit T: a uint8_t target needs a max of 0xFF or less.
template <typename T>
bool number(const std::string& text, unsigned long min, unsigned long max, T* value) {
    unsigned long parsed = 0;
    if (!parseNumber(text, max, &parsed) || parsed < min) {
        return false;
    }
    *value = static_cast<T>(parsed);
    return true;
}

// Stores one digit per byte as its value, not as its character: '7' becomes 7. The length must
// match the array exactly. Digits before a bad character are already stored when it returns false,
// so the array is not to be used then.
bool parseSerial(const std::string& text, std::array<uint8_t, 16>* serial) {
    if (text.size() != serial->size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        (*serial)[i] = static_cast<uint8_t>(text[i] - '0');
    }
    return true;
}

// Takes two hex digits per byte, without prefix or separators: "A55A00" gives A5, 5A, 00. An odd
// count is refused, since the last digit would have no partner.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>* bytes) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    // Collected apart and copied out at the end, so a bad pair half-way leaves *bytes as it was.
    std::vector<uint8_t> parsed;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        // The prefix forces base 16 on the pair; without it "10" would be read as ten. A pair such
        // as "G1" fails because parsing stops at the "x".
        if (!number("0x" + text.substr(i, 2), 0, 0xFF, &byte)) {
            return false;
        }
        parsed.push_back(byte);
    }
    *bytes = parsed;
    return true;
}

bool parsePartId(const std::string& text, uint16_t* id) {
    uint16_t number16 = 0;
    // The range check comes first, so that only a number that fits 16 bits is looked up; 0x10410
    // is refused instead of being cut to 0x0410.
    if (!number(text, 0, 0xFFFF, &number16) || !isKnownStm32Part(number16)) {
        return false;
    }
    *id = number16;
    return true;
}

// "key=value,flag,...": the items of a fault description, in order.
std::vector<std::pair<std::string, std::string>> splitItems(const std::string& text) {
    // "command=0x90,silent" gives {command, 0x90} and {silent, ""}. A flag and a key with nothing
    // after its "=" therefore look the same to the handlers.
    std::vector<std::pair<std::string, std::string>> items;
    std::stringstream stream(text);
    std::string item;
    // Two commas in a row give an item with an empty key, which applyItems then reports as
    // unknown; a single comma at the very end gives no further item.
    while (std::getline(stream, item, ',')) {
        // Only the first "=" separates, so a value may contain more of them.
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            items.emplace_back(item, std::string());
        } else {
            items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        }
    }
    return items;
}

// Maps an item's key to the handler that checks its value and stores it in the target. Keys within
// a table must differ, because applyItems does not stop at the first match.
template <typename Target>
using ItemTable = std::vector<std::pair<const char*, std::function<bool(Target&, const std::string&)>>>;

// Runs the handler of each item; a key the table does not know, or a value
// its handler refuses, ends with a message naming it.
template <typename Target>
bool applyItems(const std::string& text, const ItemTable<Target>& keys, Target* target, std::string* error) {
    // Without this check an empty text would give no items, and the loop below would accept it as
    // a description that changes nothing.
    if (text.empty()) {
        *error = "empty description";
        return false;
    }
    // Items take effect from left to right, so a key given twice ends with its later value:
    // "count=2,count=5" leaves 5.
    for (const auto& [key, value] : splitItems(text)) {
        bool known = false;
        for (const auto& [name, handler] : keys) {
            if (key != name) {
                continue;
            }
            known = true;
            // On a refusal the target keeps what earlier items stored in it. The callers pass a
            // local object and drop it in that case.
            if (!handler(*target, value)) {
                *error = value.empty() ? "\"" + key + "\" needs a value" : "bad value in \"" + key + "=" + value + "\"";
                return false;
            }
        }
        if (!known) {
            *error = "unknown item \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// A flag item takes no value.
template <typename Target>
std::function<bool(Target&, const std::string&)> flagItem(bool Target::*member) {
    // Builds a handler that switches on one bool of the target. The member pointer is captured by
    // value, so the handler outlives this call. The flag is set even when a value was given, but
    // the false returned for "silent=1" makes applyItems fail, and the target is discarded.
    return [member](Target& target, const std::string& value) {
        target.*member = true;
        return value.empty();
    };
}

// The item list of --reply-fault. The table is built on the first call and kept for the life of
// the program, so the returned reference stays valid. Each upper limit has to fit the ReplyFault
// field behind it. count starts at 1, because a fault for zero replies would do nothing, while
// after=0 is accepted.
const ItemTable<ReplyFault>& replyFaultItems() {
    static const ItemTable<ReplyFault> items{
        {"command", [](ReplyFault& f, const std::string& v) { return number(v, 0, 0xFF, &f.command); }},
        {"count", [](ReplyFault& f, const std::string& v) { return number(v, 1, 1000000, &f.count); }},
        {"after", [](ReplyFault& f, const std::string& v) { return number(v, 0, 1000000, &f.after); }},
        {"noise", [](ReplyFault& f, const std::string& v) { return parseHexBytes(v, &f.noiseBefore); }},
        {"type", [](ReplyFault& f, const std::string& v) { return number(v, 0, 0xFF, &f.replyType); }},
        {"size", [](ReplyFault& f, const std::string& v) { return number(v, 0, 0x3FFFFFFF, &f.replySize); }},
        {"delay", [](ReplyFault& f, const std::string& v) { return number(v, 0, kLongestDelayMs, &f.delayMs); }},
        {"stall-after", [](ReplyFault& f, const std::string& v) { return number(v, 0, 1000000, &f.stallAfterBytes); }},
        {"stall", [](ReplyFault& f, const std::string& v) { return number(v, 0, kLongestDelayMs, &f.stallMs); }},
        {"trickle", [](ReplyFault& f, const std::string& v) { return number(v, 1, kLongestDelayMs, &f.trickleMs); }},
        {"silent", flagItem(&ReplyFault::silent)},
        {"hang-up", flagItem(&ReplyFault::hangUp)},
        {"refuse", flagItem(&ReplyFault::refuse)},
        {"ignore", flagItem(&ReplyFault::ignore)},
        {"ok-first", flagItem(&ReplyFault::okFirst)},
        {"empty-line", flagItem(&ReplyFault::emptyLine)},
    };
    return items;
}

// Shared by both bootloader item tables, so that "module" and "base" mean the same in each.
bool parseProcessor(const std::string& text, Processor* processor) {
    const std::pair<const char*, Processor> processors[] = {{"module", Processor::Module}, {"base", Processor::Base}};
    return parseName(text, processors, processor);
}

// Faults are kept in a list per processor, and the fault itself does not say which one it belongs
// to. This carries the choice beside it until addBootloaderFault has read all items.
struct BootloaderFaultItem {
    Processor processor = Processor::Module;
    BootloaderFault fault;
};

bool parseStage(const std::string& text, BootloaderStage* stage) {
    const std::pair<const char*, BootloaderStage> stages[] = {
        {"command", BootloaderStage::Command}, {"address", BootloaderStage::Address}, {"final", BootloaderStage::Final}};
    return parseName(text, stages, stage);
}

bool parseAction(const std::string& text, BootloaderFaultAction* action) {
    const std::pair<const char*, BootloaderFaultAction> actions[] = {{"nack", BootloaderFaultAction::Nack},
                                                                     {"no-answer", BootloaderFaultAction::NoAnswer},
                                                                     {"corrupt-read", BootloaderFaultAction::CorruptRead}};
    return parseName(text, actions, action);
}

const ItemTable<BootloaderFaultItem>& bootloaderFaultItems() {
    using Item = BootloaderFaultItem;
    // The address may use all 32 bits; unsigned long has at least that many, so 0xFFFFFFFF is
    // valid as a limit on every platform.
    static const ItemTable<Item> items{
        {"processor", [](Item& i, const std::string& v) { return parseProcessor(v, &i.processor); }},
        {"command", [](Item& i, const std::string& v) { return number(v, 0, 0xFF, &i.fault.command); }},
        {"address", [](Item& i, const std::string& v) { return number(v, 0, 0xFFFFFFFF, &i.fault.address); }},
        {"stage", [](Item& i, const std::string& v) { return parseStage(v, &i.fault.stage); }},
        {"action", [](Item& i, const std::string& v) { return parseAction(v, &i.fault.action); }},
        {"count", [](Item& i, const std::string& v) { return number(v, 1, 1000000, &i.fault.count); }},
    };
    return items;
}

// What one --bootloader option said, before it is merged into the settings of its processor. The
// numbers start at -1, which their handlers cannot produce, so that an item left out differs from
// an explicit 0: "fill=0" asks for zero bytes, no fill item asks for nothing.
struct BootloaderItem {
    Processor processor = Processor::Module;
    bool absent = false;
    int eraseDelayMs = -1;  // -1: unchanged
    int reportedProductId = -1;
    bool readoutProtected = false;
    bool writeProtected = false;
    bool holdsLine = false;
    int fill = -1;  // -1: unchanged
};

// The item list of --bootloader. The keys differ from the member names in places, so a new item
// needs its entry here, its member above and its merge in setUpBootloader.
const ItemTable<BootloaderItem>& bootloaderItems() {
    using Item = BootloaderItem;
    static const ItemTable<Item> items{
        {"processor", [](Item& i, const std::string& v) { return parseProcessor(v, &i.processor); }},
        {"absent", flagItem(&Item::absent)},
        {"erase-delay", [](Item& i, const std::string& v) { return number(v, 0, kLongestDelayMs, &i.eraseDelayMs); }},
        {"reported-id", [](Item& i, const std::string& v) { return number(v, 0, 0xFFFF, &i.reportedProductId); }},
        {"readout-protected", flagItem(&Item::readoutProtected)},
        {"write-protected", flagItem(&Item::writeProtected)},
        {"holds-line", flagItem(&Item::holdsLine)},
        {"fill", [](Item& i, const std::string& v) { return number(v, 0, 0xFF, &i.fill); }},
    };
    return items;
}

// Returns a reference into line itself, so callers change the stored settings and not a copy.
CommandLine::Bootloader& bootloaderOf(CommandLine& line, Processor processor) {
    return processor == Processor::Module ? line.module : line.base;
}

bool addReplyFault(CommandLine& line, const std::string& value, std::string* error) {
    ReplyFault fault;
    if (!applyItems(value, replyFaultItems(), &fault, error)) {
        return false;
    }
    // Added only after every item was accepted. The order of the options is kept, and it matters:
    // the first fault that matches a reply applies.
    line.replyFaults.push_back(fault);
    return true;
}

bool addBootloaderFault(CommandLine& line, const std::string& value, std::string* error) {
    BootloaderFaultItem item;
    if (!applyItems(value, bootloaderFaultItems(), &item, error)) {
        return false;
    }
    // The list is chosen after all items are read, so "processor=base" may stand anywhere in the
    // description.
    bootloaderOf(line, item.processor).faults.push_back(item.fault);
    return true;
}

// Merges one description into what earlier --bootloader options set for the same processor.
// Numbers replace the old value only when given, and flags can be switched on but not off again.
// For example, "erase-delay=500" followed by "absent" in a second option leaves both the 500 ms
// and the absence in force.
bool setUpBootloader(CommandLine& line, const std::string& value, std::string* error) {
    BootloaderItem item;
    if (!applyItems(value, bootloaderItems(), &item, error)) {
        return false;
    }
    CommandLine::Bootloader& bootloader = bootloaderOf(line, item.processor);
    bootloader.absent = bootloader.absent || item.absent;
    if (item.eraseDelayMs >= 0) {
        bootloader.eraseDelayMs = item.eraseDelayMs;
    }
    if (item.reportedProductId >= 0) {
        bootloader.reportedProductId = item.reportedProductId;
    }
    bootloader.readoutProtected = bootloader.readoutProtected || item.readoutProtected;
    bootloader.writeProtected = bootloader.writeProtected || item.writeProtected;
    bootloader.holdsLine = bootloader.holdsLine || item.holdsLine;
    if (item.fill >= 0) {
        bootloader.fill = item.fill;
    }
    return true;
}

// "C=TEXT": the text command C answers "[Platform]:TEXT".
bool addReplyText(CommandLine& line, const std::string& value, std::string*) {
    // Splitting at the first "=" keeps later ones in the text: "0x13=Boot BaudRate=fast" gives
    // command 0x13 and "Boot BaudRate=fast".
    const size_t equals = value.find('=');
    uint8_t command = 0;
    // A value without "=" must stop here. Otherwise "0x13" alone would pass as the command, and
    // npos + 1 wraps to 0, so the same "0x13" would also become its text.
    if (equals == std::string::npos || !number(value.substr(0, equals), 0, 0xFF, &command)) {
        return false;
    }
    // A later text for the same command replaces the earlier one. Nothing after the "=" is
    // accepted and stores an empty text.
    line.config.replyTexts[command] = value.substr(equals + 1);
    return true;
}

bool parseModeReply(const std::string& text, ModeSwitchReply* reply) {
    const std::pair<const char*, ModeSwitchReply> replies[] = {
        {"byte", ModeSwitchReply::Byte}, {"text", ModeSwitchReply::Text}, {"silent", ModeSwitchReply::Silent}};
    return parseName(text, replies, reply);
}

// A stream-fault option whose value is a count of packets or revolutions.
OptionSpec streamCount(const char* name, const char* value, const char* help, int StreamFaults::*member) {
    // The member pointer is captured by value and applied to the CommandLine being parsed, so one
    // handler body serves all these options. The limit of 1000000000 still fits a 32-bit int, and
    // 0 is accepted.
    return {name, value, help, [member](CommandLine& line, const std::string& v, std::string*) {
                return number(v, 0, 1000000000, &(line.streamFaults.*member));
            }};
}

// The single list of options, used by findOption to look names up and by usage to print the help
// in this order. An option added here is parsed and documented at once. Handlers get the
// CommandLine as an argument and hold no reference to one, so the table can be shared by all of
// them.
const std::vector<OptionSpec>& optionTable() {
    using L = CommandLine;
    static const std::vector<OptionSpec> table{
        // The scanner.
        {"--model", "NAME", "R5, W8, N6, J9, M7, K3, M7Vex, R5Vex or M7L (default M7)",
         [](L& l, const std::string& v, std::string* error) {
             // The name and the message are stored before the check. That is harmless for a known
             // model, because parse reads the message only when the handler returns false.
             l.options.model = v;
             *error = "unknown model \"" + v + "\" (known: R5, W8, N6, J9, M7, K3, M7Vex, R5Vex, M7L)";
             return modelCodeForName(v) != 0;
         }},
        {"--link", "PATH", "publish the port as this symbolic link (default: one in a private folder of its own)",
         [](L& l, const std::string& v, std::string*) { l.options.linkPath = v; return !v.empty(); }},
        {"--firmware", "N", "firmware version word, e.g. 0x0139 (default 0x0139)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0xFFFF, &l.identity.firmware); }},
        {"--hardware", "N", "hardware version 0..255 (default 1)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0xFF, &l.identity.hardware); }},
        {"--serial", "DIGITS", "serial number, 16 decimal digits",
         [](L& l, const std::string& v, std::string*) { return parseSerial(v, &l.identity.serialNumber); }},
        {"--health", "N", "health status 0..255 (0 good, 2 internal error)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0xFF, &l.identity.healthStatus); }},
        {"--intensity", nullptr, "scan samples of 3 bytes (intensity, distance) instead of 2",
         [](L& l, const std::string&, std::string*) { l.options.intensity = true; return true; }},
        {"--real-time", nullptr,
         "stream at the sampling rate, as a real scanner does (default: as fast\nas the line carries)",
         [](L& l, const std::string&, std::string*) { l.options.realTime = true; return true; }},
        {"--rate-code", "N",
         "the sampling-rate code the device starts with (default 0; M7: 0 = 4 kHz,\n1 = 8 kHz, 2 = 9 kHz)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0xFF, &l.samplingRateCode); }},
        {"--paced-bootloaders", nullptr,
         "the bootloaders take and send bytes no faster than the line carries\nthem (8E1 at the rate the program set), so that flashing takes its\nreal time (default: as fast as the pseudo-terminal goes)",
         [](L& l, const std::string&, std::string*) { l.options.pacedBootloaders = true; return true; }},
        // Configuration mode and the bootloaders.
        {"--mode-reply", "R", "how 0x11 is answered: byte (default), text or silent",
         [](L& l, const std::string& v, std::string*) { return parseModeReply(v, &l.config.modeSwitchReply); }},
        {"--switch-on", nullptr,
         "the mode switch's flag starts on (the next 0x11 turns it off and answers\nso) while no configuration session is open",
         [](L& l, const std::string&, std::string*) { l.switchOn = true; return true; }},
        {"--reply-text", "C=TEXT",
         "the text command C answers \"[Platform]:TEXT\" instead of its own line and\nis carried out all the same (repeatable), e.g. --reply-text 0x39=3300.5mv\nor --reply-text \"0x13=Boot BaudRate=fast\"",
         addReplyText},
        {"--bootloader-baud", "N", "the first processor's bootloader rate that 0x13 reports (default 115200)",
         [](L& l, const std::string& v, std::string*) { return number(v, 1, 0xFFFFFFFF, &l.config.bootloaderBaud); }},
        {"--standby-mv", "N", "the voltage check's standby reading in millivolts (default 3300)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0x7FFFFFFF, &l.config.standbyMillivolts); }},
        {"--load-mv", "N", "its reading under load (default 3100)",
         [](L& l, const std::string& v, std::string*) { return number(v, 0, 0x7FFFFFFF, &l.config.loadMillivolts); }},
        {"--voltage-error", "W",
         "the voltage readings 0x39 answer \"Zandor_Cmd Error\": all, load (only\nunder load) or none (default)",
         [](L& l, const std::string& v, std::string*) {
             // Both switches are assigned every time, so a later option fully replaces an earlier
             // one, and "none" clears both. "all" sets only the first switch and "load" only the
             // second.
             l.config.voltageError = v == "all";
             l.config.loadVoltageError = v == "load";
             return v == "all" || v == "load" || v == "none";
         }},
        {"--module-id", "N", "STM32 product id of the first processor (default 0x410)",
         [](L& l, const std::string& v, std::string*) { return parsePartId(v, &l.module.productId); }},
        {"--base-id", "N", "STM32 product id of the base processor (default 0x412)",
         [](L& l, const std::string& v, std::string*) { return parsePartId(v, &l.base.productId); }},
        {"--flash-file", "PATH",
         "the first processor's flash: loaded at start when the file exists,\nwritten back at exit (raw binary)",
         [](L& l, const std::string& v, std::string*) { l.module.flashFile = v; return !v.empty(); }},
        {"--base-flash-file", "PATH", "the same for the base processor",
         [](L& l, const std::string& v, std::string*) { l.base.flashFile = v; return !v.empty(); }},
        // Faults of the replies to framed commands.
        {"--reply-fault", "ITEMS",
         "misbehave in the replies to framed commands (repeatable; the first\n"
         "fault that matches a reply applies). ITEMS, comma-separated:\n"
         "  command=C  only replies to command byte C (default: any)\n"
         "  count=N    only the next N of them (default: all)\n"
         "  after=N    let the first N of them through untouched\n"
         "  noise=HEX  send these bytes before the reply, e.g. noise=A55A00\n"
         "  type=T     reply with type T instead of the right one\n"
         "  size=N     announce N bytes of payload (cut or zero-padded; the\n"
         "             padding stops at 4096 bytes), e.g. size=0x3FFFFFFF\n"
         "  delay=MS   reply this late\n"
         "  stall-after=N  after N bytes of the reply (noise included) ...\n"
         "  stall=MS   ... pause this long before the rest goes out\n"
         "  trickle=MS send the reply's bytes one at a time, MS apart\n"
         "  silent     no reply at all; the command is still carried out (0x11\n"
         "             still switches the mode)\n"
         "  hang-up    hang the line up instead of replying\n"
         "  refuse     do not carry the command out and answer the error line\n"
         "             \"[Platform]:Zandor_Cmd Error\" instead (0x40 too); count and\n"
         "             after then count commands\n"
         "  ignore     neither carry the command out nor answer it, e.g.\n"
         "             --reply-fault command=0x40,ignore\n"
         "  ok-first   with refuse: the answer comes in two lines, an \"ok\" line\n"
         "             before the error line\n"
         "  empty-line an empty line follows the reply (with stall-after set\n"
         "             to the reply's length, that long after it)\n"
         "e.g. --reply-fault command=0x90,delay=2500 or\n"
         "     --reply-fault command=0x90,size=0x3FFFFFFF,trickle=300 or\n"
         "     --reply-fault command=0xC9,after=1,refuse (steps refused from the second)",
         addReplyFault},
        // Faults of the scan stream; N counts the packets that carry samples.
        streamCount("--bad-check-every", "N",
                    "every Nth packet carries a wrong check code (here and below, N\n"
                    "counts the packets with samples from each scan start; 0 is off)",
                    &StreamFaults::badCheckEvery),
        streamCount("--stray-byte-every", "N", "a stray 0xAA goes out before every Nth packet",
                    &StreamFaults::strayByteEvery),
        streamCount("--bad-type-every", "N", "every Nth packet goes out with packet type 2",
                    &StreamFaults::badTypeEvery),
        {"--faults-on-start", nullptr,
         "the two knobs above count revolutions instead: every Nth revolution's\n"
         "start packet carries the fault",
         [](L& l, const std::string&, std::string*) { l.streamFaults.faultsOnStartPackets = true; return true; }},
        streamCount("--empty-packet-every", "N", "a packet with no samples goes out before every Nth packet",
                    &StreamFaults::emptyPacketEvery),
        streamCount("--start-samples", "N", "every revolution's first packet carries N samples",
                    &StreamFaults::revolutionStartSamples),
        streamCount("--missing-start", "K", "revolution K starts without its start packet",
                    &StreamFaults::missingStartRevolution),
        streamCount("--pause-after", "N", "the stream falls silent after N packets ...",
                    &StreamFaults::pauseAfterPackets),
        streamCount("--pause-ms", "MS", "... for MS milliseconds (default 2500) ...", &StreamFaults::pauseMs),
        {"--stop-after-pause", nullptr, "... and then stops scanning instead of going on",
         [](L& l, const std::string&, std::string*) { l.streamFaults.resumeAfterPause = false; return true; }},
        streamCount("--hang-up-after", "N", "the line is hung up right after N packets",
                    &StreamFaults::hangUpAfterPackets),
        // Faults of the bootloaders.
        {"--bootloader", "ITEMS",
         "set up a bootloader. ITEMS, comma-separated:\n"
         "  processor=P        module (default) or base\n"
         "  absent             nothing answers after the hand-over\n"
         "  erase-delay=MS     erases are acknowledged this late\n"
         "  reported-id=ID     GET ID reports this product id\n"
         "  readout-protected  readout protection is on\n"
         "  write-protected    every page is write-protected\n"
         "  holds-line         when power returns and the processor's program\n"
         "                     cannot start (erased or half written), its\n"
         "                     bootloader has the line, the first processor's\n"
         "                     too, behind the base\n"
         "  fill=BYTE          the flash starts with every byte BYTE (marker\n"
         "                     bytes that a write beside them must keep)\n"
         "e.g. --bootloader processor=base,erase-delay=3000",
         setUpBootloader},
        {"--bootloader-fault", "ITEMS",
         "misbehave in a bootloader command (repeatable). ITEMS, comma-separated:\n"
         "  processor=P  module (default) or base\n"
         "  command=C    only command code C (0x7F: the wake-up byte; default: any)\n"
         "  address=A    only commands for address A (READ, WRITE, GO, CRC)\n"
         "  stage=S      command (default), address or final: which answer\n"
         "  action=X     nack (default), no-answer, or corrupt-read (READ data\n"
         "               with the first byte inverted)\n"
         "  count=N      only N times (default: always)\n"
         "e.g. --bootloader-fault command=0x31,stage=final,count=2",
         addBootloaderFault},
    };
    return table;
}

// The pointer leads into the static table, so it stays valid after the call; null means no option
// has that name.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& spec : optionTable()) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

// True for anything stat can reach, a directory included. A path that cannot be examined counts as
// absent.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// Both processors use the same Bootloader type, so the base's differing product id has to be set
// here; --base-id replaces it.
CommandLine::CommandLine() {
    base.productId = 0x412;
}

// Works through the arguments from left to right and stops at the first one it refuses, with a
// message in *error. A later option overrides an earlier one where its handler assigns. After a
// failure the object holds the options read so far and is not meant to be applied.
bool CommandLine::parse(const std::vector<std::string>& arguments, std::string* error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Ends the parse at once, so later arguments are not looked at and the model code below is
        // not resolved. A caller has to test help before it goes on to applyTo.
        if (name == "--help" || name == "-h") {
            help = true;
            return true;
        }
        const OptionSpec* spec = findOption(name);
        if (!spec) {
            *error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (spec->value) {
            if (i + 1 >= arguments.size()) {
                *error = name + " needs a value";
                return false;
            }
            // Moves i past the value, so the loop does not read it as an option. The value is
            // taken as it stands, even when it starts with a dash.
            value = arguments[++i];
        }
        // Fresh for each option, so a message left by an earlier handler that succeeded cannot
        // show up in a later error.
        std::string detail;
        if (!spec->apply(*this, value, &detail)) {
            *error = "bad value for " + name + ": " + (detail.empty() ? value : detail);
            return false;
        }
    }
    // Done after the loop because the allowed rate codes depend on the model: "--rate-code 2
    // --model M7" and the reverse order must give the same result.
    identity.modelCode = modelCodeForName(options.model);
    const int rateCodes = samplingRateCodeCount(identity.modelCode);
    // Codes count from 0, so with three of them 2 passes and 3 is refused. A negative value,
    // meaning no code was chosen, passes as well.
    if (samplingRateCode >= rateCodes) {
        *error = "bad value for --rate-code: the " + options.model + " has sampling-rate codes 0 to " +
                 std::to_string(rateCodes - 1);
        return false;
    }
    return true;
}

// Builds the help from the option table, with the descriptions aligned in one column. Line breaks
// inside a help string start a new line at that same column.
std::string CommandLine::usage() {
    std::string text =
        "Usage: scanner-emulator [options]\n"
        "Runs a scanner stand-in on a pseudo-terminal and prints the port path.\n"
        "Numbers may be decimal or 0x-hexadecimal.\n";
    constexpr size_t kHelpColumn = 24;
    for (const OptionSpec& spec : optionTable()) {
        std::string head = std::string("  ") + spec.name;
        if (spec.value) {
            head += std::string(" ") + spec.value;
        }
        std::stringstream lines(spec.help);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            // The description shares the line with the option only if at least two spaces remain
            // between them. "  --model NAME" has 14 characters and gets 10 spaces; "
            // --base-flash-file PATH" has 24 and stands on a line of its own.
            if (first && head.size() + 1 < kHelpColumn) {
                text += head + std::string(kHelpColumn - head.size(), ' ') + line + "\n";
            } else {
                if (first) {
                    text += head + "\n";
                }
                text += std::string(kHelpColumn, ' ') + line + "\n";
            }
            first = false;
        }
    }
    // --help is handled in parse and has no table entry, so its line is written by hand, padded to
    // the same column.
    text += "  --help                show this text\nRuns until SIGINT or SIGTERM.\n";
    return text;
}

// Hands the parsed choices to the scanner. It returns false only when a flash file cannot be
// loaded; the scanner has then already taken the settings applied before that point.
bool CommandLine::applyTo(ScannerEmulator& scanner, std::string* error) const {
    scanner.setIdentity(identity);
    if (samplingRateCode >= 0) {
        // The state is read, changed in one field and written back, so that its other fields stay
        // as the scanner has them.
        DeviceState state = scanner.state();
        state.samplingRateCode = static_cast<uint8_t>(samplingRateCode);
        scanner.setState(state);
    }
    scanner.setConfigSettings(config);
    if (switchOn) {
        ConfigState state = scanner.configState();
        state.switchOn = true;
        scanner.setConfigState(state);
    }
    // The pairs hold references, spelled out in the type, so the Bootloader settings with their
    // fault lists are not copied.
    for (const auto& [processor, choice] : {std::pair<Processor, const Bootloader&>{Processor::Module, module},
                                            std::pair<Processor, const Bootloader&>{Processor::Base, base}}) {
        // Starts from the scanner's present settings, so fields that have no option keep their
        // values.
        BootloaderSettings settings = scanner.bootloaderSettings(processor);
        settings.productId = choice.productId;
        settings.present = !choice.absent;
        settings.eraseDelayMs = choice.eraseDelayMs;
        settings.reportedProductId = choice.reportedProductId;
        settings.holdsLine = choice.holdsLine;
        scanner.setBootloaderSettings(processor, settings);
        // The filler goes in before the file is loaded, so the file's contents are not overwritten
        // by it. Its length is that of the scanner's flash at this point, after the product id was
        // set.
        if (choice.fill >= 0) {
            scanner.setFlash(processor,
                             std::vector<uint8_t>(scanner.flash(processor).size(), static_cast<uint8_t>(choice.fill)));
        }
        // A file that does not exist yet is no error: a first run starts without it, and
        // saveFlashFiles writes it at the end. A file that exists but cannot be loaded is one.
        if (!choice.flashFile.empty() && fileExists(choice.flashFile) &&
            !scanner.loadFlash(processor, choice.flashFile, error)) {
            return false;
        }
        // Both protections are only ever switched on here, after the flash has its contents;
        // without the option the scanner's own setting stays.
        if (choice.readoutProtected) {
            scanner.setReadoutProtection(processor, true);
        }
        if (choice.writeProtected) {
            scanner.setWriteProtection(processor, true);
        }
        for (const BootloaderFault& fault : choice.faults) {
            scanner.addBootloaderFault(processor, fault);
        }
    }
    // Passed on in command-line order, which decides between faults that match the same reply.
    for (const ReplyFault& fault : replyFaults) {
        scanner.addFault(fault);
    }
    scanner.setStreamFaults(streamFaults);
    return true;
}

// Writes the flash of each processor that was given a file. A failure does not end the loop, so
// the other processor's contents are still saved. Messages are appended to *error, joined by "; ",
// so the caller should pass in an empty string.
bool CommandLine::saveFlashFiles(const ScannerEmulator& scanner, std::string* error) const {
    bool ok = true;
    for (const auto& [processor, choice] : {std::pair<Processor, const Bootloader&>{Processor::Module, module},
                                            std::pair<Processor, const Bootloader&>{Processor::Base, base}}) {
        // Kept per processor, so that a message from the first round is not added again in the
        // second.
        std::string failure;
        if (!choice.flashFile.empty() && !scanner.saveFlash(processor, choice.flashFile, &failure)) {
            *error += (error->empty() ? "" : "; ") + failure;
            ok = false;
        }
    }
    return ok;
}

}  // namespace emulator
