// The device verification behind the service word against the scanner
// emulator: the exact word and Enter run the check sequence (with the mode
// switch where the model enters the mode with it), any other text is a path
// and stays; the word comes from the settings store and never shows; a
// device that is absent is asked about until Cancel, with the dialog locked
// all the while.
#include "DialogFixture.h"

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
        {"K3", frames({{kComplete, 3}, {kComplete, 101}, {kSave, 1}, {kEndSession, 1}})},
        // Enters with the switch; after the session the switch finds the
        // mode left and the second one is not sent.
        {"M7", frames({{kSwitch, 1}, {kComplete, 3}, {kComplete, 101}, {kSave, 1}, {kEndSession, 1}, {kSwitch, 1}})},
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

// A step the scanner does not carry out fails the check: the log names its
// command and the user is asked to cycle the power; OK starts the check
// again, Cancel ends it, and "done" is never claimed for a failed check.
TEST_F(VerificationDialogTest, AFailedStepIsReportedAndAskedAbout)
{
    const std::string error = "[Platform]:Zandor_Cmd Error\r\n";
    struct Case {
        const char* what;
        const char* model;
        emulator::ReplyFault fault;
        const char* step;
        bool again;  // the user answers OK and the next check passes
    };
    const auto fault = [](int command, int after, bool silent, bool hangUp, const std::string& noise, int count) {
        emulator::ReplyFault f;
        f.command = command;
        f.after = after;
        f.silent = silent;
        f.hangUp = hangUp;
        f.noiseBefore.assign(noise.begin(), noise.end());
        f.count = count;
        return f;
    };
    const Case cases[] = {
        {"the save reports an error", "K3", fault(kSave, 0, false, false, error, -1), "0xD5", false},
        {"silent after the entry", "K3", fault(kComplete, 1, true, false, "", -1), "0xF0", false},
        {"the link vanishes", "K3", fault(kSave, 0, false, true, "", -1), "0xD5", false},
        {"the mode query unanswered", "M7", fault(kSwitch, 1, true, false, "", -1), "0x11", false},
        {"an error once, then the check passes", "K3", fault(kSave, 0, false, false, error, 1), "0xD5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(c.model));
        emu->addFault(c.fault);
        prompts->answer = c.again;

        type(QStringLiteral("VALMORGUST"));

        EXPECT_EQ(prompts->questions, QStringList({kPowerCycle}));
        EXPECT_TRUE(log().contains(QString::fromUtf8("校验失败: %1").arg(QLatin1String(c.step)))) << log().toStdString();
        EXPECT_EQ(log().endsWith(kDone), c.again) << log().toStdString();
        EXPECT_TRUE(okButton()->isEnabled());
        dialog.reset();
        KalmeroDriver::destroyInstance(true);
    }
}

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

    EXPECT_EQ(prompts->questions, QStringList({kConnectFailed, kConnectFailed, kConnectFailed}));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(log().contains(kDone));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(KalmeroDriver::instance.load()->isConnected);
}

}  // namespace
