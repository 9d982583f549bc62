// The module parameter dump read into keys and values, and the item a
// combo-box value selects.
#include "ModuleParameterDump.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<QString, QString>>;

// Flattens each Entry into a key and value pair, so that one EXPECT_EQ on the vectors checks
// order, count and repeated keys together. The dump is decoded as UTF-8 because one case carries
// Chinese text.
Pairs parsed(const char* dump)
{
    Pairs out;
    for (const ModuleParameterDump::Entry& entry : ModuleParameterDump::parse(QString::fromUtf8(dump)))
        out.emplace_back(entry.key, entry.value);
    return out;
}

struct DumpCase {
    const char* what;
    const char* dump;
    Pairs expected;
};

TEST(ModuleParameterDump, Entries)
{
    // The expected pairs stand in dump order. The parser keeps repeated keys as separate entries,
    // so three Period readings give three pairs rather than one overwritten value.
    const DumpCase cases[] = {
        {"one line as the device sends it", "[Master]:Pluse=10[Master]:SET_BaudRate=2(230400)\r\n",
         {{"Pluse", "10"}, {"SET_BaudRate", "2(230400)"}}},
        {"Period three times: the first is Period, the later ones Period2",
         "[Master]:Period=2000[Master]:Period=1800[Master]:Period=1700",
         {{"Period", "2000"}, {"Period2", "1800"}, {"Period2", "1700"}}},
        {"a Period2 key does not count as the first Period", "[Master]:Period2=7[Master]:Period=1",
         {{"Period2", "7"}, {"Period", "1"}}},
        {"keys are case-sensitive", "[Master]:period=5[Master]:Period=6", {{"period", "5"}, {"Period", "6"}}},
        {"text before the first marker is an entry too", "Exp_Val=300[Master]:Sam_Val=40",
         {{"Exp_Val", "300"}, {"Sam_Val", "40"}}},
        {"entries without an equals sign are skipped", "boot ok[Master]:hello\r\n[Master]:ALL_Val=1200",
         {{"ALL_Val", "1200"}}},
        {"the last equals sign splits", "[Master]:ValThred=x=20", {{"ValThred=x", "20"}}},
        {"line ends inside an entry vanish", "[Master]:Sam_\r\nVal=4\n0\r\n", {{"Sam_Val", "40"}}},
        {"key and value are trimmed", "[Master]:  ValThred \t=  20 \r\n", {{"ValThred", "20"}}},
        {"an empty value stays an entry", "[Master]:CentroidCorrect=", {{"CentroidCorrect", ""}}},
        {"UTF-8 names survive", "[Master]:Flag_SN_Deal=1(打开)", {{"Flag_SN_Deal", "1(打开)"}}},
        {"markers only", "[Master]:[Master]:\r\n", {}},
        {"empty dump", "", {}},
    };
    for (const DumpCase& c : cases) {
        // Names the row in a failure message. EXPECT_EQ goes on after a failure, so one broken row
        // does not hide the later ones.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsed(c.dump), c.expected);
    }
}

TEST(ModuleParameterDump, ComboIndex)
{
    // The rows fit one rule: the text before the first opening bracket, without outer spaces, has
    // to be a number as a whole. So "12(a)(b)" gives 12, while "3)" and "x1(2)" give 0. Zero is
    // both a real index, as in "0(Disable)", and the answer for unusable text, so a caller cannot
    // tell the two apart.
    const std::pair<const char*, int> cases[] = {
        {"1(Enable)", 1}, {"1", 1},     {"2 (230400)", 2}, {"12(a)(b)", 12}, {"0(Disable)", 0},
        {"Enable", 0},    {"(3)", 0},   {"", 0},           {"x1(2)", 0},     {"3)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(ModuleParameterDump::comboIndex(QString::fromUtf8(c.first)), c.second);
    }
}

}  // namespace
