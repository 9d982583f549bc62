// The device verification behind the service word against the scanner
// emulator: the exact word and Enter run the check sequence (with the mode
// switch where the model enters the mode with it), any other text is a path
// and stays; the word comes from the settings store and never shows; a
// device that is absent is asked about until Cancel, with the dialog locked
// all the while.
#include "DialogFixture.h"

#include "CommandFault.h"
#include "CommandFrames.h"
#include "Eventually.h"
#include "KalmeroDriver.h"
#include "TempDirectory.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using kalmero::KalmeroDriver;

constexpr uint8_t kStop = 0x25;

const QString kConnectFailed = QString::fromUtf8("连接雷达失败, 请检查雷达连接, 是否继续?");
const QString kDone = QString::fromUtf8("校验完成.....");
const QString kPowerCycle = QString::fromUtf8("校验失败,重新上电雷达, 是否继续?");
const char* const kWordKey = "serviceWord";

// The commands in command frames, runs of one command as "F0x101".
std::string runs(const Bytes& frames)
{
    std::string out;
    for (size_t i = 0; i + 1 < frames.size();) {
        const uint8_t command = frames[i + 1];
        size_t count = 0;
        while (i + 1 < frames.size() && frames[i] == 0xA5 && frames[i + 1] == command) {
            ++count;
            i += 2;
        }
        if (count == 0) {
            out += "?";
            i += 1;
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%s%02Xx%zu", out.empty() ? "" : " ", command, count);
        out += text;
    }
    return out;
}

// The command frames the emulator received, without the stop commands that
// closing a port sends.
std::string commandFrames(const Bytes& received)
{
    Bytes frames;
    for (size_t i = 0; i + 1 < received.size(); i += 2) {
        if (received[i] == 0xA5 && received[i + 1] != kStop) {
            frames.push_back(received[i]);
            frames.push_back(received[i + 1]);
        }
    }
    return runs(frames);
}

class VerificationDialogTest : public DialogFixture {
protected:
    void TearDown() override
    {
        DialogFixture::TearDown();
        QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX")).remove(QLatin1String(kWordKey));
    }

    void start(const char* model, const std::string& port = std::string())
    {
        emulator::Options options;
        options.model = model;
        ASSERT_NO_FATAL_FAILURE(startEmulator(options));
        makeDialog();
        useModel(model, QString::fromStdString(port));
        dialog->show();
    }

    void type(const QString& text)
    {
        field()->setFocus();
        field()->clear();
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
    }

    QLineEdit* field() { return dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit")); }
};

TEST_F(VerificationDialogTest, TheServiceWordRunsTheCheckSequence)
{
    struct Case {
        const char* model;
        Bytes frames;
    };
    const Case cases[] = {
        // Enters with 0xF0 alone and asks no mode afterwards.
        // The health query answered shows the session ended.
        {"K3", frames({{kComplete, 3}, {kComplete, 101}, {kSave, 1}, {kEndSession, 1}, {kHealth, 1}})},
        // Enters with the switch; after the session the switch finds the
        // mode left and the second one is not sent; the health query
        // answered shows the session ended.
        {"M7", frames({{kSwitch, 1}, {kComplete, 3}, {kComplete, 101}, {kSave, 1}, {kEndSession, 1}, {kSwitch, 1},
                       {kHealth, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_NO_FATAL_FAILURE(start(c.model));

        type(QStringLiteral("VALMORGUST"));

        EXPECT_TRUE(field()->text().isEmpty());
        // The last command is sent without an answer to wait for.
        eventually([&] { return commandFrames(emu->received()) == runs(c.frames); });
        EXPECT_EQ(commandFrames(emu->received()), runs(c.frames));
        EXPECT_TRUE(log().endsWith(kDone));
        EXPECT_FALSE(log().contains(QStringLiteral("VALMORGUST")));
        EXPECT_TRUE(prompts->questions.isEmpty());
        EXPECT_TRUE(KalmeroDriver::instance.load()->isConnected);
        EXPECT_TRUE(dialog->findChild<QToolButton*>(QStringLiteral("oktoolButton"))->isEnabled());
    }
}

TEST_F(VerificationDialogTest, AnyOtherTextIsAPathAndStays)
{
    ASSERT_NO_FATAL_FAILURE(start("K3"));
    for (const QString& text : {QStringLiteral("valmorgust"), QStringLiteral(" VALMORGUST"),
                                QStringLiteral("VALMORGUST "), QStringLiteral("VALMORGUS")}) {
        type(text);
        EXPECT_EQ(field()->text(), text);
    }
    EXPECT_TRUE(emu->received().empty());
    EXPECT_TRUE(log().isEmpty());
}

// The store names the word; the built-in one then is an ordinary text.
TEST_F(VerificationDialogTest, TheWordIsASettingOfTheStore)
{
    QSettings store(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    store.setValue(QLatin1String(kWordKey), QStringLiteral("Quorrintal7"));
    store.sync();
    ASSERT_NO_FATAL_FAILURE(start("K3"));

    type(QStringLiteral("VALMORGUST"));
    EXPECT_EQ(field()->text(), QStringLiteral("VALMORGUST"));
    EXPECT_TRUE(emu->received().empty());

    type(QStringLiteral("Quorrintal7"));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(log().endsWith(kDone));
    EXPECT_FALSE(log().contains(QStringLiteral("Quorrintal7")));
}

struct FailureCase {
    const char* what;
    const char* model;
    std::vector<emulator::ReplyFault> faults;
    const char* step;  // nullptr: the check passes
    bool again;        // the user answers OK and the next check passes
    bool inModeAfterwards;
    bool atEntry = false;  // the check itself never starts
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.what;
}

struct Fault {
    int command;
    int after = 0;
    int count = -1;
    const char* how = "";  // silent, hang-up, refuse, ignore
    std::string noise = std::string();
    bool okFirst = false;       // with refuse: "ok" before the error line
    bool emptyLine = false;     // an empty line after the answer
    int stallAfter = -1;        // a pause after this many bytes ...
    int stallMs = 0;            // ... this long
};

std::vector<emulator::ReplyFault> faults(std::initializer_list<Fault> list)
{
    std::vector<emulator::ReplyFault> out;
    for (const Fault& f : list) {
        emulator::ReplyFault fault = commandFault(static_cast<uint8_t>(f.command), f.how, f.after, f.count);
        fault.noiseBefore.assign(f.noise.begin(), f.noise.end());
        fault.okFirst = f.okFirst;
        fault.emptyLine = f.emptyLine;
        fault.stallAfterBytes = f.stallAfter;
        fault.stallMs = f.stallMs;
        out.push_back(fault);
    }
    return out;
}

const std::string kErrorLine = "[Platform]:Zandor_Cmd Error\r\n";

std::vector<FailureCase> failureCases()
{
    return {
        {"SaveReportsAnError", "K3", faults({{kSave, 0, -1, "", kErrorLine}}), "0xD5", false, false},
        {"SilentAfterTheEntry", "K3", faults({{kComplete, 1, -1, "silent"}}), "0xF0", false, false},
        {"LinkVanishesAtTheSave", "K3", faults({{kSave, 0, -1, "hang-up"}}), "0xD5", false, true},
        {"AnErrorOnceThenTheCheckPasses", "K3", faults({{kSave, 0, 1, "", kErrorLine}}), "0xD5", true, false},
        // The entry sends its 0xF0 sequence twice before it gives up; the
        // session it may have opened is ended all the same.
        {"NoReplyToTheEntrysF0", "K3", faults({{kComplete, 0, 2, "silent"}}), "0xF0", false, false, true},
        {"HangUpAtTheFirstF0", "K3", faults({{kComplete, 0, 1, "hang-up"}}), "0xF0", false, true, true},
        {"EntryRefused", "K3", faults({{kComplete, 0, -1, "refuse"}}), "0xF0", false, false, true},
        {"NoReplyToTheF0AfterTheSwitch", "M7", faults({{kComplete, 0, 1, "silent"}}), "0xF0", false, false, true},
        {"SwitchRepliesLost", "M7", faults({{kSwitch, 0, -1, "silent"}}), "0x11", false, false, true},
        // The store answered in two lines, "ok" and the error: refused.
        {"SaveRefusedInTwoLines", "K3", faults({{kSave, 0, -1, "refuse", "", true}}), "0xD5", false, false},
        {"SaveRefusedInTwoLinesOnTheM7", "M7", faults({{kSave, 0, -1, "refuse", "", true}}), "0xD5", false, false},
        // An empty line after the burst's answer is not the store's answer.
        {"EmptyLineAfterTheBurstAndTheSaveRefused", "M7",
         faults({{kComplete, 1, -1, "", "", false, true}, {kSave, 0, -1, "refuse"}}), "0xD5", false, false},
        // The error text comes in two pieces; both are one answer.
        {"SaveRefusalSplitByAPause", "K3",
         faults({{kSave, 0, -1, "refuse"}, {kSave, 0, -1, "", "", false, false, 18, 1000}}), "0xD5", false, false},
        {"SessionEndRefused", "K3", faults({{kEndSession, 0, -1, "refuse"}}), "0x40", false, true},
        // Ignored: the health query shows it and is named.
        {"SessionEndIgnored", "K3", faults({{kEndSession, 0, -1, "ignore"}}), "0x92", false, true},
        {"HealthQueryRefused", "K3", faults({{kHealth, 0, -1, "refuse"}}), "0x92", false, false},
        {"NeitherSessionEndNorSwitchBackTaken", "M7",
         faults({{kEndSession, 0, -1, "ignore"}, {kSwitch, 1, -1, "ignore"}}), "0x11", false, true},
        // The switch back answers "normal", but the session is open: an
        // error text to 0x40 is no exit, on every model.
        {"SessionEndRefusedBeforeTheSwitchBack", "M7", faults({{kEndSession, 0, -1, "refuse"}}), "0x40", false,
         true},
        {"SessionEndIgnoredBeforeTheSwitchBack", "M7", faults({{kEndSession, 0, -1, "ignore"}}), "0x92", false, true},
    };
}

class VerificationFailure : public VerificationDialogTest, public ::testing::WithParamInterface<FailureCase> {};

// A step the scanner does not carry out fails the check, the entry into the
// mode too: the log names its command and the user is asked to cycle the
// power; OK starts the check again, Cancel ends it, and "done" is never
// claimed for a failed check. A device left in the configuration mode always
// gets that question.
TEST_P(VerificationFailure, IsLoggedWithItsCommandAndAskedAbout)
{
    const FailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.model));
    for (const emulator::ReplyFault& fault : c.faults)
        emu->addFault(fault);
    prompts->answer = c.again;

    type(QStringLiteral("VALMORGUST"));

    const bool fails = c.step != nullptr;
    EXPECT_EQ(prompts->questions, fails ? QStringList({kPowerCycle}) : QStringList());
    const QString failure = QString::fromUtf8("校验失败: %1").arg(QLatin1String(c.step));
    if (c.atEntry) {
        EXPECT_TRUE(log().endsWith(failure)) << log().toStdString();
        EXPECT_FALSE(log().contains(QString::fromUtf8("正在校验中"))) << log().toStdString();
    } else if (fails) {
        EXPECT_TRUE(log().contains(failure)) << log().toStdString();
    } else {
        EXPECT_FALSE(log().contains(QString::fromUtf8("校验失败"))) << log().toStdString();
    }
    EXPECT_EQ(log().endsWith(kDone), !fails || c.again) << log().toStdString();
    EXPECT_EQ(emu->configState().active, c.inModeAfterwards);
    EXPECT_TRUE(okButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Device, VerificationFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

// No device on the port: every attempt asks, until the user cancels; the
// dialog stays locked meanwhile and comes back afterwards.
TEST_F(VerificationDialogTest, AnAbsentDeviceIsAskedAboutUntilCancel)
{
    TempDirectory dir;
    ASSERT_NO_FATAL_FAILURE(start("M7", dir.file("no-such-port")));
    QToolButton* ok = okButton();
    prompts->onQuestion = [&](const QString&) {
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(dialog->close());
        return prompts->questions.size() < 3;
    };

    type(QStringLiteral("VALMORGUST"));

    const QString asked =
        kConnectFailed + QString::fromUtf8("\n端口 %1 不存在").arg(QString::fromStdString(dir.file("no-such-port")));
    EXPECT_EQ(prompts->questions, QStringList({asked, asked, asked}));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(log().contains(kDone));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(KalmeroDriver::instance.load()->isConnected);
}

}  // namespace
